// Firmware-boundary facts that the headers' static asserts cannot show: GUID
// byte order in memory, status classification, and the x64 variadic calling
// convention used by InstallMultipleProtocolInterfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uefi/uefi.h"

namespace {

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" -> the 16 bytes as they lie in memory:
// the first three groups little-endian, the last two in text order.
std::vector<UINT8> GuidBytesFromText(const std::string &text) {
  // Reads the two hex digits at a text offset as one byte. The offsets below step over the hyphens
  // at 8, 13, 18 and 23.
  auto hex = [&](size_t at) { return static_cast<UINT8>(std::stoul(text.substr(at, 2), nullptr, 16)); };
  std::vector<UINT8> bytes;
  // Walks the first group backwards, one byte at a time: "6302D008" gives 08 D0 02 63.
  for (size_t at : {6, 4, 2, 0}) bytes.push_back(hex(at));
  // The second and third groups are 16-bit fields and are reversed in the same way, so "7F9B"
  // gives 9B 7F.
  for (size_t at : {11, 9}) bytes.push_back(hex(at));
  for (size_t at : {16, 14}) bytes.push_back(hex(at));
  // These eight bytes are stored as written, which brings the total to 4 + 2 + 2 + 8 = 16.
  for (size_t at : {19, 21, 24, 26, 28, 30, 32, 34}) bytes.push_back(hex(at));
  return bytes;
}

// Pairs a header constant with its text form. Name serves just to label a failure.
struct GuidCase {
  const char *Name;
  const EFI_GUID *Guid;
  const char *Text;
};

// The texts are written out by hand as a second source. Deriving them from the constants would
// make the comparison prove nothing.
const GuidCase kGuidCases[] = {
    {"LoadedImage", &EFI_LOADED_IMAGE_PROTOCOL_GUID, "5B1B31A1-9562-11D2-8E3F-00A0C969723B"},
    {"DevicePath", &EFI_DEVICE_PATH_PROTOCOL_GUID, "09576E91-6D3F-11D2-8E39-00A0C969723B"},
    {"SimpleFileSystem", &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, "964E5B22-6459-11D2-8E39-00A0C969723B"},
    {"FileInfo", &EFI_FILE_INFO_ID, "09576E92-6D3F-11D2-8E39-00A0C969723B"},
    {"FileSystemInfo", &EFI_FILE_SYSTEM_INFO_ID, "09576E93-6D3F-11D2-8E39-00A0C969723B"},
    {"VolumeLabel", &EFI_FILE_SYSTEM_VOLUME_LABEL_ID, "DB47D7D3-FE81-11D3-9A35-0090273FC14D"},
    {"SimpleTextInEx", &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID, "DD9E7534-7762-4698-8C14-F58517A625AA"},
    {"UnicodeCollation2", &EFI_UNICODE_COLLATION_PROTOCOL2_GUID, "A4C751FC-23AE-4C3E-92E9-4964CF63F349"},
    {"HIIDatabase", &EFI_HII_DATABASE_PROTOCOL_GUID, "EF9FC172-A1B2-4693-B327-6D32FC416042"},
    {"HIIString", &EFI_HII_STRING_PROTOCOL_GUID, "0FD96974-23AA-4CDC-B9CB-98D17750322A"},
    {"Shell", &EFI_SHELL_PROTOCOL_GUID, "6302D008-7F9B-4F30-87AC-60C9FEF5DA4E"},
    {"ShellParameters", &EFI_SHELL_PARAMETERS_PROTOCOL_GUID, "752F3136-4E16-4FDC-A22A-E5F46812F4CA"},
    {"ShellVariables", &SHELL_VARIABLE_GUID, "158DEF5A-F656-419C-B027-7A3192C079D2"},
    {"ShellAliases", &SHELL_ALIAS_VARIABLE_GUID, "0053D9D6-2659-4599-A26B-EF4536E631A9"},
    {"GlobalVariable", &EFI_GLOBAL_VARIABLE, "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {"Smbios", &SMBIOS_TABLE_GUID, "EB9D2D31-2D88-11D3-9A16-0090273FC14D"},
    {"Smbios3", &SMBIOS3_TABLE_GUID, "F2FD1544-9794-4A2C-992E-E5BBCF20E394"},
    {"Acpi20", &EFI_ACPI_20_TABLE_GUID, "8868E871-E4F1-11D3-BC22-0080C73C8881"},
    {"SerialIo", &EFI_SERIAL_IO_PROTOCOL_GUID, "BB25CF6F-F1D4-11D2-9A0C-0090273FC1FD"},
    {"Ip4Config", &EFI_IP4_CONFIG_PROTOCOL_GUID, "3B95AA31-3793-434B-8667-C8070892E05E"},
};

TEST(UefiGuid, ConstantsLieInMemoryInWireOrder) {
  for (const GuidCase &c : kGuidCases) {
    std::vector<UINT8> expected = GuidBytesFromText(c.Text);
    std::vector<UINT8> actual(16);
    // Copies the raw memory instead of comparing fields, so a wrong field width or byte order
    // shows up as well as a wrong digit.
    std::memcpy(actual.data(), c.Guid, 16);
    EXPECT_EQ(actual, expected) << c.Name;
  }
}

TEST(UefiGuid, EqualityLooksAtEveryByte) {
  const EFI_GUID base = EFI_SHELL_PROTOCOL_GUID;
  EXPECT_TRUE(base == EFI_SHELL_PROTOCOL_GUID);
  EXPECT_FALSE(base != EFI_SHELL_PROTOCOL_GUID);
  for (size_t i = 0; i < sizeof(EFI_GUID); ++i) {
    // One bit of one byte is flipped in a fresh copy each round, so a comparison that skips part
    // of the GUID fails at that byte's index. Both operators are checked, since each could be
    // wrong without the other.
    EFI_GUID other = base;
    reinterpret_cast<UINT8 *>(&other)[i] ^= 0x01;
    EXPECT_FALSE(base == other) << "byte " << i;
    EXPECT_TRUE(base != other) << "byte " << i;
  }
}

// Distinct protocols must never share a GUID (a copy-paste slip in a header
// would make one protocol answer for another).
TEST(UefiGuid, ProtocolGuidsAreDistinct) {
  // The list is kept by hand: a new GUID is compared only once it has been added here.
  const EFI_GUID *guids[] = {
      &EFI_LOADED_IMAGE_PROTOCOL_GUID, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID,
      &EFI_DEVICE_PATH_PROTOCOL_GUID, &EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID,
      &EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, &EFI_DEVICE_PATH_UTILITIES_PROTOCOL_GUID,
      &EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID, &EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID,
      &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
      &EFI_FILE_INFO_ID, &EFI_FILE_SYSTEM_INFO_ID, &EFI_FILE_SYSTEM_VOLUME_LABEL_ID,
      &EFI_BLOCK_IO_PROTOCOL_GUID, &EFI_DISK_IO_PROTOCOL_GUID,
      &EFI_UNICODE_COLLATION_PROTOCOL_GUID, &EFI_UNICODE_COLLATION_PROTOCOL2_GUID,
      &EFI_HII_DATABASE_PROTOCOL_GUID, &EFI_HII_STRING_PROTOCOL_GUID,
      &EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID,
      &EFI_HII_FONT_PROTOCOL_GUID, &EFI_HII_IMAGE_PROTOCOL_GUID, &EFI_HII_PACKAGE_LIST_PROTOCOL_GUID,
      &EFI_SHELL_PROTOCOL_GUID, &EFI_SHELL_PARAMETERS_PROTOCOL_GUID,
      &EFI_DRIVER_BINDING_PROTOCOL_GUID, &EFI_COMPONENT_NAME_PROTOCOL_GUID,
      &EFI_COMPONENT_NAME2_PROTOCOL_GUID, &EFI_DRIVER_CONFIGURATION_PROTOCOL_GUID,
      &EFI_DRIVER_CONFIGURATION2_PROTOCOL_GUID, &EFI_DRIVER_DIAGNOSTICS_PROTOCOL_GUID,
      &EFI_DRIVER_DIAGNOSTICS2_PROTOCOL_GUID, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID,
      &EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_GUID, &EFI_PCI_IO_PROTOCOL_GUID,
      &EFI_SERIAL_IO_PROTOCOL_GUID, &EFI_CPU_ARCH_PROTOCOL_GUID, &EFI_SIMPLE_POINTER_PROTOCOL_GUID,
      &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, &EFI_DECOMPRESS_PROTOCOL_GUID,
      &EFI_MANAGED_NETWORK_SERVICE_BINDING_PROTOCOL_GUID, &EFI_MANAGED_NETWORK_PROTOCOL_GUID,
      &EFI_IP4_SERVICE_BINDING_PROTOCOL_GUID, &EFI_IP4_PROTOCOL_GUID, &EFI_IP4_CONFIG_PROTOCOL_GUID,
      &EFI_IP4_CONFIG2_PROTOCOL_GUID, &EFI_IP6_SERVICE_BINDING_PROTOCOL_GUID, &EFI_IP6_PROTOCOL_GUID,
      &EFI_IP6_CONFIG_PROTOCOL_GUID, &EFI_SIMPLE_NETWORK_PROTOCOL_GUID,
      &ACPI_TABLE_GUID, &EFI_ACPI_TABLE_GUID, &SMBIOS_TABLE_GUID, &SMBIOS3_TABLE_GUID,
      &SAL_SYSTEM_TABLE_GUID, &MPS_TABLE_GUID, &EFI_GLOBAL_VARIABLE, &SHELL_VARIABLE_GUID,
      &SHELL_ALIAS_VARIABLE_GUID,
  };
  // Starting j after i compares each pair once and never an entry with itself.
  for (size_t i = 0; i < std::size(guids); ++i)
    for (size_t j = i + 1; j < std::size(guids); ++j)
      EXPECT_FALSE(*guids[i] == *guids[j]) << "entries " << i << " and " << j;
}

TEST(UefiStatus, ErrorsCarryTheHighBitAndTheirNumber) {
  struct Case {
    EFI_STATUS Status;
    UINTN Code;
  } cases[] = {
      {EFI_LOAD_ERROR, 1},        {EFI_INVALID_PARAMETER, 2}, {EFI_UNSUPPORTED, 3},
      {EFI_BUFFER_TOO_SMALL, 5},  {EFI_DEVICE_ERROR, 7},      {EFI_OUT_OF_RESOURCES, 9},
      {EFI_VOLUME_FULL, 11},      {EFI_NOT_FOUND, 14},        {EFI_ACCESS_DENIED, 15},
      {EFI_TIMEOUT, 18},          {EFI_ALREADY_STARTED, 20},  {EFI_ABORTED, 21},
      {EFI_INCOMPATIBLE_VERSION, 25}, {EFI_SECURITY_VIOLATION, 26}, {EFI_END_OF_MEDIA, 28},
      {EFI_END_OF_FILE, 31},      {EFI_HTTP_ERROR, 35},
  };
  // The error bit is the top bit of a pointer-sized integer, so it is bit 63 on a 64-bit build and
  // bit 31 on a 32-bit one.
  EXPECT_EQ(EFI_MAX_BIT, UINTN{1} << (sizeof(void *) * 8 - 1));
  for (const Case &c : cases) {
    EXPECT_TRUE(EFI_ERROR(c.Status)) << c.Code;
    // Clearing the top bit must leave the plain number: on a 64-bit build EFI_NOT_FOUND is
    // 0x800000000000000E, which gives 14.
    EXPECT_EQ(c.Status & ~EFI_MAX_BIT, c.Code);
  }
}

TEST(UefiStatus, SuccessAndWarningsAreNotErrors) {
  // Ends with EFI_MAX_BIT - 1, the largest value whose top bit is clear, to test the edge of the
  // range as well as the named warnings.
  const EFI_STATUS notErrors[] = {EFI_SUCCESS,           EFI_WARN_UNKNOWN_GLYPH,
                                  EFI_WARN_DELETE_FAILURE, EFI_WARN_WRITE_FAILURE,
                                  EFI_WARN_BUFFER_TOO_SMALL, EFI_WARN_STALE_DATA,
                                  EFI_WARN_FILE_SYSTEM,  EFI_WARN_RESET_REQUIRED,
                                  EFI_MAX_BIT - 1};
  for (EFI_STATUS s : notErrors) EXPECT_FALSE(EFI_ERROR(s)) << s;
  EXPECT_EQ(EFI_WARN_RESET_REQUIRED, 7u);
  // The smallest value with the top bit set is already an error, although it carries no number.
  EXPECT_TRUE(EFI_ERROR(EFI_MAX_BIT));
}

// A firmware-side variadic member, as the host platform implements
// InstallMultipleProtocolInterfaces: reads (GUID, interface) pairs up to a NULL GUID.
EFI_STATUS EFIAPI CountPairs(EFI_HANDLE *Handle, ...) {
  // The EFI_VA macros are needed because an EFIAPI function on x64 uses the Microsoft convention.
  // The host's ordinary va_list may follow another one and would look for the arguments in the
  // wrong places.
  EFI_VA_LIST args;
  EFI_VA_START(args, Handle);
  UINTN pairs = 0;
  for (;;) {
    const EFI_GUID *guid = EFI_VA_ARG(args, const EFI_GUID *);
    // The end is tested before the interface is read, because no interface follows the closing
    // null.
    if (guid == nullptr) break;
    VOID *iface = EFI_VA_ARG(args, VOID *);
    // A skipped or misplaced argument breaks the match between GUID and interface, so a reading
    // error is noticed here and not just in the count.
    if (iface != guid) {  // the callers below pass each GUID as its own interface
      // The early return must end the argument list too.
      EFI_VA_END(args);
      return EFI_INVALID_PARAMETER;
    }
    ++pairs;
  }
  // The number of pairs goes back through Handle as a pointer-sized value. It is not a real handle
  // and must not be dereferenced.
  EFI_VA_END(args);
  *Handle = reinterpret_cast<EFI_HANDLE>(pairs);
  return EFI_SUCCESS;
}

TEST(UefiCallingConvention, VariadicMemberReadsEveryPair) {
  // Calling through the protocol's own function pointer type also makes the compiler check that
  // CountPairs has the signature and convention the firmware table expects.
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES install = CountPairs;
  // More pairs than fit in registers, so stack-passed arguments are read too.
  const EFI_GUID *g[] = {&EFI_SHELL_PROTOCOL_GUID, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                         &EFI_DEVICE_PATH_PROTOCOL_GUID, &EFI_BLOCK_IO_PROTOCOL_GUID};
  EFI_HANDLE handle = nullptr;
  // Ten arguments are passed and the Microsoft convention has four register slots, so the handle,
  // the first pair and the second GUID travel in registers and the rest on the stack. The closing
  // nullptr passes as a full-width null pointer, which a plain 0 would not.
  ASSERT_EQ(install(&handle, g[0], (VOID *)g[0], g[1], (VOID *)g[1], g[2], (VOID *)g[2], g[3],
                    (VOID *)g[3], nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<UINTN>(handle), 4u);
  // With the null first there are no pairs, and the handle must be overwritten with 0 rather than
  // keep the 4 from before.
  ASSERT_EQ(install(&handle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<UINTN>(handle), 0u);
}

TEST(UefiHelpers, ValueBuilders) {
  // The foreground fills the low four bits and the background starts at bit 4: yellow 0xE on blue
  // 1 gives 0x1E.
  EXPECT_EQ(EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE), 0x1eu);
  EXPECT_EQ(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK), 0x07u);
  // The device number goes in the upper half, and the low half is the compressed "PNP" vendor code
  // 0x41D0.
  EXPECT_EQ(EISA_PNP_ID(0x0a03), 0x0a0341d0u);
  // Bus, device, function and register take one byte each, from the top down.
  EXPECT_EQ(EFI_PCI_ADDRESS(1, 2, 3, 0x10), 0x01020310ull);
  // A register above 255 does not fit the low byte, so it moves to the upper 32 bits and the low
  // byte stays 0.
  EXPECT_EQ(EFI_PCI_ADDRESS(1, 2, 3, 0x100), 0x0000010001020300ull);
  // Sizes round up to whole 4096-byte pages: 4096 needs one page, a single byte more needs two,
  // and 0 needs none.
  EXPECT_EQ(EFI_SIZE_TO_PAGES(0), 0u);
  EXPECT_EQ(EFI_SIZE_TO_PAGES(1), 1u);
  EXPECT_EQ(EFI_SIZE_TO_PAGES(4096), 1u);
  EXPECT_EQ(EFI_SIZE_TO_PAGES(4097), 2u);
  EXPECT_EQ(EFI_UNSPECIFIED_TIMEZONE, 2047);
  // The major version is in the upper 16 bits and the minor, as 70 or 0x46, in the lower.
  EXPECT_EQ(EFI_2_70_SYSTEM_TABLE_REVISION, 0x00020046u);
}

// The bit-field package header must put Length in the low 24 bits of the
// little-endian word and Type in the top byte, as package lists store it.
TEST(UefiHii, PackageHeaderBitsMatchTheStoredWord) {
  // The length bytes 34 12 00 are little-endian and read as 0x001234; the fourth byte is the type.
  const UINT8 stored[4] = {0x34, 0x12, 0x00, EFI_HII_PACKAGE_STRINGS};
  EFI_HII_PACKAGE_HEADER header;
  // Copying the bytes tests the compiler's actual bit-field placement, which the language leaves
  // to the implementation.
  std::memcpy(&header, stored, sizeof header);
  EXPECT_EQ(header.Length, 0x1234u);
  EXPECT_EQ(header.Type, EFI_HII_PACKAGE_STRINGS);

  EFI_HII_PACKAGE_HEADER end{};
  // An end package has no body, so its length is the 4 bytes of the header alone.
  end.Length = sizeof(EFI_HII_PACKAGE_HEADER);
  end.Type = EFI_HII_PACKAGE_END;
  UINT8 bytes[4];
  std::memcpy(bytes, &end, sizeof bytes);
  // The opposite direction: fields set by name must come out as the stored bytes, with the length
  // first and the end type 0xDF last.
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 0xdf);
}

}  // namespace
