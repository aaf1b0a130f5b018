// Library constructors and firmware variables read into pool.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hii/hii.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/pool.h"
#include "utility/variable.h"

namespace {

class LibraryTest : public LibraryFixture {};

constexpr EFI_GUID VendorGuid = {0x1a2b3c4d, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
constexpr UINT32 BootAccess = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// ASSERT_EQ in a helper returns only from the helper; the calling test runs on after a failure.
void SetVariable(const CHAR16 *name, const EFI_GUID &guid, const void *data, UINTN size) {
  ASSERT_EQ(host::RuntimeServices()->SetVariable(name, &guid, BootAccess, size, data), EFI_SUCCESS);
}

TEST_F(LibraryTest, ConstructorsKeepTheFirmwaresTables) {
  // Only its address is used. The fixture ran the constructors with a null image, so finding this
  // address proves that the handle was stored by the calls here.
  static int imageMarker;
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  EXPECT_EQ(BootServicesTableInit(&imageMarker, table), EFI_SUCCESS);
  EXPECT_EQ(RuntimeServicesTableInit(&imageMarker, table), EFI_SUCCESS);
  EXPECT_EQ(EmptyLibraryInit(&imageMarker, table), EFI_SUCCESS);
  EXPECT_EQ(LibImageHandle, &imageMarker);
  EXPECT_EQ(LibSystemTable, table);
  EXPECT_EQ(LibBootServices, table->BootServices);
  EXPECT_EQ(LibRuntimeServices, table->RuntimeServices);
}

TEST_F(LibraryTest, HiiGlobalsAreNullWithoutTheProtocolsAndFoundWithThem) {
  // Missing protocols are no error: the constructor still succeeds and leaves the globals null.
  EXPECT_EQ(HiiProtocolsInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  EXPECT_EQ(LibHiiString, nullptr);
  EXPECT_EQ(LibHiiDatabase, nullptr);
  EXPECT_EQ(LibHiiFont, nullptr);

  // Installing alone changes no global; the constructor has to run again to locate the protocols.
  host::InstallHii();
  EXPECT_EQ(HiiProtocolsInit(nullptr, host::SystemTable()), EFI_SUCCESS);
  VOID *string = nullptr, *database = nullptr;
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &string), EFI_SUCCESS);
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &database), EFI_SUCCESS);
  EXPECT_EQ(LibHiiString, string);
  EXPECT_EQ(LibHiiDatabase, database);
}

TEST_F(LibraryTest, MissingVariableGivesNull) {
  EXPECT_EQ(ReadVariableAlloc(u"NoSuchVariable", &VendorGuid), nullptr);
  EXPECT_EQ(ReadGlobalVariableAlloc(u"NoSuchVariable"), nullptr);
}

// Readers may treat a value as a string even if it was stored without a terminator, so the buffer
// must hold zeros past the reported size, and that size must not count them.
TEST_F(LibraryTest, DataComesBackWithTerminatorsAfterIt) {
  // Values stored without a terminator, of even and odd size.
  struct Case {
    std::vector<UINT8> Data;
  } const cases[] = {
      {{'a', 0, 'b', 0, 'c', 0}},
      {{'a', 0, 'b', 0, 'c'}},
      {{'x'}},
  };
  for (const Case &c : cases) {
    // Each row overwrites the same variable with a value of another size.
    SetVariable(u"Unterminated", VendorGuid, c.Data.data(), c.Data.size());
    UINTN size = 0;
    auto *data = static_cast<UINT8 *>(ReadVariableAlloc(u"Unterminated", &VendorGuid, &size));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(size, c.Data.size());
    EXPECT_EQ(std::vector<UINT8>(data, data + size), c.Data);
    // Read as UCS-2 the value ends inside the buffer, on a whole character.
    const UINTN padded = (size + 1) / 2 * 2;
    // padded rounds the size up to whole characters: 6 stays 6, 5 becomes 6 and 1 becomes 2. Two
    // zero bytes must follow there, so the lengths read as UCS-2 are 3, 3 and 1.
    EXPECT_EQ(data[padded], 0);
    EXPECT_EQ(data[padded + 1], 0);
    EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t *>(data)), padded / 2);
    // The buffer belongs to the caller, and TearDown counts any that is left.
    PoolRelease(data);
  }
}

TEST_F(LibraryTest, GlobalVariablesLiveUnderTheGlobalGuid) {
  const char lang[] = "fr-FR";
  SetVariable(u"PlatformLang", EFI_GLOBAL_VARIABLE, lang, 5);  // no terminator, as firmware may store it
  auto *read = static_cast<CHAR8 *>(ReadGlobalVariableAlloc(u"PlatformLang"));
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read, "fr-FR");
  PoolRelease(read);
  // A name is unique only within its GUID, so the value just stored is not visible under another
  // vendor.
  EXPECT_EQ(ReadVariableAlloc(u"PlatformLang", &VendorGuid), nullptr);
}

TEST_F(LibraryTest, NoMemoryGivesNull) {
  const UINT32 value = 7;
  SetVariable(u"Small", VendorGuid, &value, sizeof value);
  // Armed after the variable is stored, so null comes from the failed allocation and not from a
  // missing variable.
  host::FailAllocationAfter(1);
  EXPECT_EQ(ReadVariableAlloc(u"Small", &VendorGuid), nullptr);
}

}  // namespace
