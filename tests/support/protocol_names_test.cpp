// Protocol display names, name-to-GUID lookup, the dumps and driver names.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/protocol_names.h"
#include "tests/common/text.h"
#include "tests/support/handle_fixture.h"
#include "utility/string.h"

namespace {

using handle_test::HandleFixture;
using handle_test::Name1Record;
using handle_test::Name2Record;

// Turns the usual text form into a GUID. The first three groups are read as numbers, and the last
// eight bytes keep the order of the text: 5B1B31A1-9562-11D2-8E3F-00A0C969723B gives Data1
// 0x5B1B31A1, Data2 0x9562, Data3 0x11D2, and Data4 starting with 8E 3F 00 A0.
EFI_GUID GuidFromText(const char *text) {
  EFI_GUID guid{};
  // "%x" stores a whole unsigned int, so the narrower fields cannot be read in place. The widths
  // in the format keep each number within its field, and the casts below lose nothing.
  unsigned d1, d2, d3, b[8];
  EXPECT_EQ(std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                        &b[4], &b[5], &b[6], &b[7]),
            11)
      << text;
  guid.Data1 = d1;
  guid.Data2 = (UINT16)d2;
  guid.Data3 = (UINT16)d3;
  for (int i = 0; i < 8; ++i) guid.Data4[i] = (UINT8)b[i];
  return guid;
}

using test_text::Narrow;
using test_text::TakeText;
using test_text::Widen;

// One expected pair. The GUID is written as text and not taken from the library's constants, so a
// wrong constant there cannot agree with itself.
struct NamedGuid {
  const char16_t *Name;
  const char *Guid;
};

// Every protocol the shell can name, in table order.
constexpr NamedGuid KnownProtocols[] = {
    {u"LoadedImage", "5B1B31A1-9562-11D2-8E3F-00A0C969723B"},
    {u"DevicePath", "09576E91-6D3F-11D2-8E39-00A0C969723B"},
    {u"ImageDevicePath", "BC62157E-3E33-4FEC-9920-2D3B36D750DF"},
    {u"DevicePathUtilities", "0379BE4E-D706-437D-B037-EDB82FB772A4"},
    {u"DevicePathToText", "8B843E20-8132-4852-90CC-551A4E4A7F1C"},
    {u"DevicePathFromText", "05C99A21-C70F-4AD2-8A5F-35DF3343F51E"},
    {u"DevicePathPCAnsi", "E0C14753-F9BE-11D2-9A0C-0090273FC14D"},
    {u"DevicePathVT100", "DFA66065-B419-11D3-9A2D-0090273FC14D"},
    {u"DevicePathVT100+", "7BAEC70B-57E0-4C76-8E87-2F9E28088343"},
    {u"DevicePathVTUTF8", "AD15A0D6-8BEC-4ACF-A073-D01DE77E2D88"},
    {u"DriverBinding", "18A031AB-B443-4D1A-A5C0-0C09261E9F71"},
    {u"PlatformOverride", "6B30C738-A391-11D4-9A3B-0090273FC14D"},
    {u"BusSpecificDriverOverride", "3BC1B285-8A15-4A82-AABF-4D7D13FB3265"},
    {u"DriverDiagnostics", "0784924F-E296-11D4-9A49-0090273FC14D"},
    {u"DriverDiagnostics2", "4D330321-025F-4AAC-90D8-5ED900173B63"},
    {u"ComponentName", "107A772C-D5E1-11D4-9A46-0090273FC14D"},
    {u"ComponentName2", "6A7A5CFF-E8D9-4F70-BADA-75AB3025CE14"},
    {u"PlatformtoDriverConfiguration", "642CD590-8059-4C0A-A958-C5EC07D23C4B"},
    {u"DriverVersion", "5C198761-16A8-4E69-972C-89D67954F81D"},
    {u"SimpleTextIn", "387477C1-69C7-11D2-8E39-00A0C969723B"},
    {u"SimpleTextInEx", "DD9E7534-7762-4698-8C14-F58517A625AA"},
    {u"SimpleTextOut", "387477C2-69C7-11D2-8E39-00A0C969723B"},
    {u"SimplePointer", "31878C87-0B75-11D5-9A4F-0090273FC14D"},
    {u"AbsolutePointer", "8D59D32B-C655-4AE9-9B15-F25904992A43"},
    {u"SerialIO", "BB25CF6F-F1D4-11D2-9A0C-0090273FC1FD"},
    {u"GraphicsOutput", "9042A9DE-23DC-4A38-96FB-7ADED080516A"},
    {u"EDIDDiscovered", "1C0C34F6-D380-41FA-A049-8AD06C1A66AA"},
    {u"EDIDActive", "BD8C1056-9F36-44EC-92A8-A6337F817986"},
    {u"EDIDOverride", "48ECB431-FB72-45C0-A922-F458FE040BD5"},
    {u"ConsoleIn", "D3B36F2B-D551-11D4-9A46-0090273FC14D"},
    {u"ConsoleOut", "D3B36F2C-D551-11D4-9A46-0090273FC14D"},
    {u"StdErr", "D3B36F2D-D551-11D4-9A46-0090273FC14D"},
    {u"LoadFile", "56EC3091-954C-11D2-8E3F-00A0C969723B"},
    {u"LoadFile2", "4006C0C1-FCB3-403E-996D-4A6C8724E06D"},
    {u"SimpleFileSystem", "964E5B22-6459-11D2-8E39-00A0C969723B"},
    {u"FileInfo", "09576E92-6D3F-11D2-8E39-00A0C969723B"},
    {u"FileSystemInfo", "09576E93-6D3F-11D2-8E39-00A0C969723B"},
    {u"TapeIO", "1E93E633-D65A-459E-AB84-93D9EC266D18"},
    {u"DiskIO", "CE345171-BA0B-11D2-8E4F-00A0C969723B"},
    {u"BlockIO", "964E5B21-6459-11D2-8E39-00A0C969723B"},
    {u"UnicodeCollation", "1D85CD7F-F43D-11D2-9A0C-0090273FC14D"},
    {u"UnicodeCollation2", "A4C751FC-23AE-4C3E-92E9-4964CF63F349"},
    {u"PCIRootBridgeIO", "2F707EBB-4A1A-11D4-9A38-0090273FC14D"},
    {u"PCIIO", "4CF5B200-68B8-4CA5-9EEC-B23E3F50029A"},
    {u"SCSIPassThru", "A59E8FCF-BDA0-43BB-90B1-D3732ECAA877"},
    {u"SCSIIO", "932F47E6-2362-4002-803E-3CD54B138F85"},
    {u"ExtendedSCSIPassThru", "143B7632-B81B-4CB7-ABD3-B625A5B9BFFE"},
    {u"iSCSIInitiatorName", "59324945-EC44-4C0D-B1CD-9DB139DF070C"},
    {u"USBIO", "2B2F68D6-0CD2-44CF-8E8B-BBA20B1B5B75"},
    {u"USBHostControler", "F5089266-1AA0-4953-97D8-562F8A73B519"},
    {u"USBHostController2", "3E745226-9818-45B6-A2AC-D7CD0E8BA2BC"},
    {u"DebugSupport", "2755590C-6F3C-42FA-9EA4-A3BA543CDA25"},
    {u"DebugPort", "EBA4E8D2-3858-41EC-A281-2647BA9660D0"},
    {u"Decompress", "D8117CFE-94A6-11D4-9A3A-0090273FC14D"},
    {u"AcpiTable", "FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C"},
    {u"EBCInterpreter", "13AC6DD1-73D0-11D4-B06B-00AA00BD6DE7"},
    {u"SimpleNetwork", "A19832B9-AC25-11D3-9A2D-0090273FC14D"},
    {u"NetworkInterfaceIdentifier", "E18541CD-F755-4F73-928D-643C8A79B229"},
    {u"NetworkInterfaceIdentifier31", "1ACED566-76ED-4218-BC81-767F1F977A89"},
    {u"PXEBaseCode", "03C4E603-AC28-11D3-9A2D-0090273FC14D"},
    {u"PXECallback", "245DCA21-FB7B-11D3-8F01-00A0C969723B"},
    {u"BIS", "0B64AAB0-5429-11D4-9816-00A0C91FADCF"},
    {u"ManagedNetworkServiceBinding", "F36FF770-A7E1-42CF-9ED2-56F0F271F44C"},
    {u"ManagedNetwork", "7AB33A91-ACE5-4326-B572-E7EE33D39F16"},
    {u"ARPServiceBinding", "F44C00EE-1F2C-4A00-AA09-1C9F3E0800A3"},
    {u"ARP", "F4B427BB-BA21-4F16-BC4E-43E416AB619C"},
    {u"DHCPv4ServiceBinding", "9D9A39D8-BD42-4A73-A4D5-8EE94BE11380"},
    {u"DHCPv4", "8A219718-4EF5-4761-91C8-C0F04BDA9E56"},
    {u"TCPv4ServiceBinding", "00720665-67EB-4A99-BAF7-D3C33A1C7CC9"},
    {u"TCPv4", "65530BC7-A359-410F-B010-5AADC7EC2B62"},
    {u"IPv4ServiceBinding", "C51711E7-B4BF-404A-BFB8-0A048EF1FFE4"},
    {u"IPv4", "41D94CD2-35B6-455A-8258-D4E51334AADD"},
    {u"IPv4Config", "3B95AA31-3793-434B-8667-C8070892E05E"},
    {u"ShellParameters", "752F3136-4E16-4FDC-A22A-E5F46812F4CA"},
    {u"Shell", "6302D008-7F9B-4F30-87AC-60C9FEF5DA4E"},
    {u"EFIGlobalVariable", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
    {u"UDPv4ServiceBinding", "83F01464-99BD-45E5-B383-AF6305D8E9E6"},
    {u"UDPv4", "3AD9DF29-4501-478D-B1F8-7F7FE70E50F3"},
    {u"MTFTPv4ServiceBinding", "2FE800BE-8F01-4AA6-946B-D71388E1833F"},
    {u"MTFTPv4", "78247C57-63DB-4708-99C2-A8B4A9A61F6B"},
    {u"AuthenticationInfo", "7671D9D0-53DB-4173-AA69-2327F21F0BC7"},
    {u"HashServiceBinding", "42881C98-A4F3-44B0-A39D-DFA18667D8CD"},
    {u"Hash", "C5184932-DBA5-46DB-A5BA-CC0BDA9C1435"},
    {u"HIIFont", "E9CA4775-8657-47FC-97E7-7ED65A084324"},
    {u"HIIString", "0FD96974-23AA-4CDC-B9CB-98D17750322A"},
    {u"HIIImage", "31A6406A-6BDF-4E46-B2A2-EBAA89C40920"},
    {u"HIIDatabase", "EF9FC172-A1B2-4693-B327-6D32FC416042"},
    {u"HIIConfigRouting", "587E72D7-CC50-4F79-8209-CA291FC1A10F"},
    {u"HIIConfigAccess", "330D4706-F2A0-4E4F-A369-B66FA8D54385"},
    {u"HIIFormBrowser2", "B9D4C360-BCFB-4F9B-9298-53C136982258"},
    {u"ShellInterface", "47C7B223-C42A-11D2-8E57-00A0C969723B"},
    {u"ShellEnvironment2", "47C7B221-C42A-11D2-8E57-00A0C969723B"},
    {u"ShellEnvironment", "47C7B221-C42A-11D2-8E57-00A0C969723B"},
    {u"DeviceIO", "AF6AC311-84C3-11D2-8E3C-00A0C969723B"},
    {u"UGADraw", "982C298B-F4FA-41CB-B838-77AA688FB839"},
    {u"UGAIO", "61A4D49E-6F68-4F1B-B922-A86EED0B07A2"},
    {u"EFISystemPartition", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
    {u"LegacyMBR", "024DEE41-33E7-11D3-9D69-0008C781F39F"},
    {u"DriverConfiguration", "107A772B-D5E1-11D4-9A46-0090273FC14D"},
    {u"DriverConfiguration2", "BFD7DC1D-24F1-40D9-82E7-2E09BB6B4EBE"},
};

// These cases count on the string package being registered when they start, since the names are
// taken from it.
class ProtocolNames : public HandleFixture {};

TEST_F(ProtocolNames, EveryRowNamesItsGuidAndBack) {
  // The loop walks the test's own list, so a row added to the library alone would go unnoticed
  // without this comparison. A new protocol needs a row in both tables.
  ASSERT_EQ(sizeof(KnownProtocols) / sizeof(KnownProtocols[0]), ProtocolNameRowCount);
  for (const NamedGuid &row : KnownProtocols) {
    const std::u16string name = row.Name;
    SCOPED_TRACE(Narrow(name));
    const EFI_GUID guid = GuidFromText(row.Guid);
    // The legacy environment's two rows share a GUID; the first one wins.
    const std::u16string expected = name == u"ShellEnvironment" ? u"ShellEnvironment2" : name;
    EXPECT_EQ(TakeText(ProtocolNameOfGuid(&guid, nullptr)), expected);
    // Naming the language gives the same text as passing null.
    EXPECT_EQ(TakeText(ProtocolNameOfGuid(&guid, "en-US")), expected);

    const EFI_GUID *found = nullptr;
    // This direction needs no exception: the two names that share a GUID are both found, and both
    // lead to it. The lookup is asserted because the result is read just below.
    ASSERT_EQ(ProtocolGuidOfName(row.Name, nullptr, &found), EFI_SUCCESS);
    ASSERT_NE(found, nullptr);
    // Compared by content, because one GUID belongs to the library and the other was parsed here.
    EXPECT_TRUE(*found == guid);
  }
}

TEST_F(ProtocolNames, UnknownGuidsAreUnknownDevices) {
  const EFI_GUID unknown = GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");
  EXPECT_EQ(TakeText(ProtocolNameOfGuid(&unknown, nullptr)), u"UnknownDevice");
  // A null GUID is treated like one that is not in the table: the caller gets a text, not a null.
  EXPECT_EQ(TakeText(ProtocolNameOfGuid(nullptr, nullptr)), u"UnknownDevice");
  // A search without a match does not return null. It returns the closing row, whose Guid is null,
  // so a caller can read the row at once but has to check its Guid to know whether there was a
  // match.
  EXPECT_EQ(ProtocolNameRowOf(&unknown)->Guid, nullptr);
  // The row count leaves out the closing row, so this index still lies inside the table.
  EXPECT_EQ(ProtocolNameRowOf(&unknown), &ProtocolNameTable[ProtocolNameRowCount]);
  EXPECT_EQ(ProtocolNameRowOf(&EFI_LOADED_IMAGE_PROTOCOL_GUID), &ProtocolNameTable[0]);
}

TEST_F(ProtocolNames, NamesMatchExactlyOrNotAtAll) {
  // Starts at a GUID that is not the answer, so the value checked below must have been written by
  // the call. The loop sets it again for the same reason: a failed lookup has to clear it.
  const EFI_GUID *found = &EFI_LOADED_IMAGE_PROTOCOL_GUID;
  EXPECT_EQ(ProtocolGuidOfName(u"DevicePath", nullptr, &found), EFI_SUCCESS);
  EXPECT_TRUE(*found == EFI_DEVICE_PATH_PROTOCOL_GUID);
  // The result points at the library's own constant and not at a copy, so there is nothing for the
  // caller to release.
  EXPECT_EQ(found, &EFI_DEVICE_PATH_PROTOCOL_GUID);
  // Case and a trailing blank count. "UnknownDevice" is shown for unknown GUIDs, but no GUID
  // belongs to it. "USBHostController" has one letter more than the row USBHostControler, so the
  // name has to be given exactly as the table spells it.
  for (const char16_t *name : {u"devicepath", u"DevicePath ", u"UnknownDevice", u"", u"USBHostController"}) {
    found = &EFI_LOADED_IMAGE_PROTOCOL_GUID;
    EXPECT_EQ(ProtocolGuidOfName(name, nullptr, &found), EFI_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
  }
  // A missing name or result pointer is a misuse of the call and has its own status, apart from
  // that of a name that is not known.
  EXPECT_EQ(ProtocolGuidOfName(u"DevicePath", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ProtocolGuidOfName(nullptr, nullptr, &found), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolNames, WithoutThePackageThereAreNoNames) {
  // If the package were missing from the start, the checks after the teardown would pass without
  // proving anything.
  ASSERT_NE(HandleParsingStringPackage, nullptr);
  EXPECT_EQ(ProtocolNamesTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(HandleParsingStringPackage, nullptr);
  // A known GUID gives null here, not "UnknownDevice", because that text comes from the package
  // too. Callers have to expect a null name.
  EXPECT_EQ(ProtocolNameOfGuid(&EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr), nullptr);
  const EFI_GUID *found = nullptr;
  // The name is in the table, but with no texts to compare it to, no row can match.
  EXPECT_EQ(ProtocolGuidOfName(u"DevicePath", nullptr, &found), EFI_NOT_FOUND);

  // No HII database: the constructor reports it.
  EFI_HII_DATABASE_PROTOCOL *database = LibHiiDatabase;
  // This pointer is global, so it is kept above and put back below. The second ProtocolNamesInit
  // succeeds only with the database in place again.
  LibHiiDatabase = nullptr;
  EXPECT_EQ(ProtocolNamesInit(ImageHandle, host::SystemTable()), EFI_DEVICE_ERROR);
  EXPECT_EQ(HandleParsingStringPackage, nullptr);
  LibHiiDatabase = database;
  // Registering again after a teardown works, and it leaves the case with the package in place, as
  // it was at the start.
  EXPECT_EQ(ProtocolNamesInit(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(TakeText(ProtocolNameOfGuid(&EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr)), u"DevicePath");
}

// --- Driver names ---------------------------------------------------------------

class DriverNames : public HandleFixture {};

TEST_F(DriverNames, ComponentName2FirstThenComponentName) {
  Name2Record name2;
  // The two records differ in name and in language, so the result tells which protocol gave it.
  // Each also lists the languages it was asked for in Asked.
  name2.Protocol.GetDriverName = handle_test::GetDriverNameOf<Name2Record, EFI_COMPONENT_NAME2_PROTOCOL>;
  name2.Name = u"Second Edition";
  name2.Language = "en-US";
  Name1Record name1;
  name1.Protocol.GetDriverName = handle_test::GetDriverNameOf<Name1Record, EFI_COMPONENT_NAME_PROTOCOL>;
  name1.Name = u"First Edition";
  name1.Language = "eng";
  EFI_HANDLE driver = host::InstallProtocols(
      nullptr, {{&EFI_COMPONENT_NAME2_PROTOCOL_GUID, &name2}, {&EFI_COMPONENT_NAME_PROTOCOL_GUID, &name1}});

  CHAR16 *name = DriverNameOfHandle(driver, "en-US");
  // Compared as pointers: the name returned is the driver's own text and not a copy, so a caller
  // must not release it.
  EXPECT_EQ(name, name2.Name.data());
  // The ComponentName2 record does not know "eng", so the lookup goes on to the older protocol. A
  // driver may therefore have a name under one protocol for one language and under the other for
  // another.
  name = DriverNameOfHandle(driver, "eng");
  EXPECT_EQ(name, name1.Name.data());
  EXPECT_EQ(DriverNameOfHandle(driver, "fr"), nullptr);
  EXPECT_EQ(DriverNameOfHandle(driver, nullptr), nullptr);
  // The language goes to both protocols unchanged.
  EXPECT_EQ(name2.Asked, (std::vector<std::string>{"en-US", "eng", "fr", "<null>"}));
  // "en-US" is missing here because ComponentName2 had already answered it: the first name found
  // ends the lookup. The other three requests failed there and came on to this record, the null
  // language included.
  EXPECT_EQ(name1.Asked, (std::vector<std::string>{"eng", "fr", "<null>"}));

  // The lookups leave no open behind.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *opens = nullptr;
  // Starts at a number other than the expected one, so the zero below must come from the query.
  UINTN count = 9;
  ASSERT_EQ(host::BootServices()->OpenProtocolInformation(driver, &EFI_COMPONENT_NAME2_PROTOCOL_GUID, &opens, &count),
            EFI_SUCCESS);
  EXPECT_EQ(count, 0u);
  // The list of opens is allocated by the boot service and belongs to the caller.
  PoolRelease(opens);
}

TEST_F(DriverNames, AHandleWithoutNamesHasNone) {
  // The handle has neither of the two naming protocols, which gives null just as an unknown
  // language does. The result does not tell these cases apart.
  EXPECT_EQ(DriverNameOfHandle(AddController(), "en"), nullptr);
  EFI_HANDLE driver = AddDriver(u"Only Driver");
  EXPECT_EQ(std::u16string(DriverNameOfHandle(driver, "en")), u"Only Driver");
}

// --- Dumps ----------------------------------------------------------------------

class ProtocolDumps : public HandleFixture {};

TEST_F(ProtocolDumps, OnlyRowsWithADumpGiveText) {
  EFI_HANDLE handle = AddController();
  EXPECT_EQ(ProtocolDumpText(nullptr, &EFI_DEVICE_PATH_PROTOCOL_GUID, TRUE), nullptr);
  EXPECT_EQ(ProtocolDumpText(handle, nullptr, TRUE), nullptr);
  // This protocol has a name in the table but no dump, so a known name does not promise a dump
  // text.
  EXPECT_EQ(ProtocolDumpText(handle, &EFI_PCI_IO_PROTOCOL_GUID, TRUE), nullptr);
  const EFI_GUID unknown = GuidFromText("01234567-89AB-CDEF-0123-456789ABCDEF");
  EXPECT_EQ(ProtocolDumpText(handle, &unknown, TRUE), nullptr);
  // A dump asked for a protocol the handle lacks gives nothing.
  EXPECT_EQ(ProtocolDumpText(handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, TRUE), nullptr);
  EXPECT_EQ(ProtocolDumpText(handle, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, TRUE), nullptr);
}

TEST_F(ProtocolDumps, DevicePathShowsItsLastThirtyCharactersUnlessVerbose) {
  EFI_HANDLE handle = AddController();
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = nullptr;
  // The expected text is made by the system's own converter from the path on the handle. The case
  // therefore does not depend on which path AddController installs.
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                                 reinterpret_cast<VOID **>(&toText)),
            EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *path = nullptr;
  ASSERT_EQ(host::BootServices()->HandleProtocol(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                 reinterpret_cast<VOID **>(&path)),
            EFI_SUCCESS);
  const std::u16string full = TakeText(toText->ConvertDevicePathToText(path, TRUE, TRUE));
  // Without a longer text the cut could not be seen, and size() - 30 would wrap around below
  // because it is unsigned. Stopping here prevents both.
  ASSERT_GT(full.size(), 30u);

  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, TRUE)), full);
  // The front is dropped and the end kept: of a text of 45 characters the first 15 would go. The
  // part kept is the one nearest to the device.
  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, FALSE)), full.substr(full.size() - 30));
  // The image-device-path row shows the same device path.
  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID, FALSE)),
            full.substr(full.size() - 30));

  // A short text stays whole.
  const UINT8 controllerNode[] = {HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, 8, 0, 3, 0, 0, 0,
                                  END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  // The path has a single node before its end, so its text fits within 30 characters. The handle
  // refers to the local array, which has to outlive the dump.
  EFI_HANDLE shortOne = host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, (void *)controllerNode}});
  // Calls the dump directly, without the table, and not verbose, so the limit applies and must
  // leave the text alone.
  const std::u16string shortText = TakeText(DumpDevicePathText(shortOne, FALSE));
  EXPECT_LE(shortText.size(), 30u);
  // The text begins with the node's name, so finding it shows that nothing was cut from the front.
  EXPECT_NE(shortText.find(u"Ctrl("), std::u16string::npos) << Narrow(shortText);

  // The dump closes what it opened.
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *opens = nullptr;
  UINTN count = 9;
  ASSERT_EQ(host::BootServices()->OpenProtocolInformation(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, &opens, &count),
            EFI_SUCCESS);
  // An open left behind would be counted here. The dumps above opened the path on this handle
  // several times, so even one missing close would show.
  EXPECT_EQ(count, 0u);
  PoolRelease(opens);
}

TEST_F(ProtocolDumps, DriverVersionIsItsFirmwareVersionInHex) {
  // The value has leading zeros on purpose: the dump must show all eight digits, and not 0x2001E.
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL version = {sizeof(version), 0x0002001E};
  EFI_HANDLE handle = host::InstallProtocols(nullptr, {{&EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, &version}});
  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, FALSE)), u"0x0002001E");
  // The verbose flag makes no difference for this dump, unlike for the device path and the text
  // modes.
  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL_GUID, TRUE)), u"0x0002001E");
}

// Three modes, the last one refusing to be queried.
EFI_STATUS EFIAPI QueryThreeModes(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Mode, UINTN *Columns, UINTN *Rows) {
  // Columns and rows by mode number. There are two entries for three modes, so the check below
  // also keeps the index inside the array.
  static const UINTN sizes[][2] = {{80, 25}, {80, 50}};
  // Leaves both results untouched. The -1 shown for mode 2 therefore comes from the dump and not
  // from here.
  if (Mode >= 2) return EFI_UNSUPPORTED;
  *Columns = sizes[Mode][0];
  *Rows = sizes[Mode][1];
  return EFI_SUCCESS;
}

TEST_F(ProtocolDumps, TextModesListEveryModeAndMarkTheCurrentOne) {
  SIMPLE_TEXT_OUTPUT_MODE mode{};
  // This is a count, so the modes asked for are 0, 1 and 2. Mode 1 is the current one and gets the
  // star.
  mode.MaxMode = 3;
  mode.Mode = 1;
  mode.Attribute = 0x1F;
  // The members not set here stay null, so the dump may use nothing but QueryMode and Mode. A dump
  // that calls another function of the protocol needs it filled in here first.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL out{};
  out.QueryMode = QueryThreeModes;
  out.Mode = &mode;
  EFI_HANDLE handle = host::InstallProtocols(nullptr, {{&EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &out}});

  // This dump has no short form: without the verbose flag it gives null although the handle has
  // the protocol.
  EXPECT_EQ(ProtocolDumpText(handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, FALSE), nullptr);

  // The address at its full width; hexadecimal digits are upper case.
  char address[32];
  // Printed without leading zeros, since the expected text holds the address as the dump writes
  // it. The address differs from run to run, so it cannot be a fixed text.
  std::snprintf(address, sizeof(address), "%llX", (unsigned long long)(UINTN)&out);
  const std::string addressText = address;
  // The markers %H and %N are still in the text, because the dump only builds it. They turn into
  // colours when the text is printed. The failing mode is listed as well and does not end the
  // list.
  const std::u16string expected = u"  Address: %H" + Widen(addressText) +
                                  u"%N Attrib 1F\r\n"
                                  u"     mode 0: Col 80 Row 25\r\n"
                                  u"  *  mode 1: Col 80 Row 50\r\n"
                                  u"     mode 2: Col -1 Row -1\r\n";
  EXPECT_EQ(TakeText(ProtocolDumpText(handle, &EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, TRUE)), expected);

  // Without the package only the empty buffer is left.
  EXPECT_EQ(ProtocolNamesTeardown(ImageHandle, host::SystemTable()), EFI_SUCCESS);
  // The result is an empty text and not null, so it still has to be released like a full one.
  EXPECT_EQ(TakeText(DumpTextOutModes(handle, TRUE)), u"");
}

TEST_F(ProtocolDumps, DumpsGiveNothingWhenMemoryRunsOut) {
  // Added before memory is made to fail, because setting up the handle needs memory itself.
  EFI_HANDLE handle = AddController();
  host::FailAllocationAfter(1, true);
  EXPECT_EQ(ProtocolDumpText(handle, &EFI_DEVICE_PATH_PROTOCOL_GUID, FALSE), nullptr);
  // Both calls are checked under one setting, so the failure has to last beyond the first of them.
  // Null here means a lack of memory, although the GUID is known.
  EXPECT_EQ(ProtocolNameOfGuid(&EFI_DEVICE_PATH_PROTOCOL_GUID, nullptr), nullptr);
}

}  // namespace
