// Runtime services and the system table: variables (sizes, order, deletion,
// persistence across a simulated reboot), time, reset, CRC and configuration
// tables.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/core/core_fixture.h"

namespace {

using coretest::CoreTest;

// In the variables file this GUID reads abcdef01-1234-5678-0102-030405060708. Two tests below
// write that text by hand, so it has to change together with this value.
constexpr EFI_GUID kVendor = {0xabcdef01, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
// The three bits add up to 7, which appears as 00000007 in the variables file.
constexpr UINT32 kNv = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                       EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kVolatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Fixture for a machine with its own variables file and an otherwise empty store. The helpers are
// public because the functions in the case table call them through a Runtime reference.
class Runtime : public CoreTest {
 public:
  EFI_RUNTIME_SERVICES *Rt() { return rt; }
  // Does not call the base SetUp, as the machine has to be started with this test's own options.
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterized tests contain a slash, which would be taken as a folder in the path
    // below.
    for (char &c : name)
      if (c == '/') c = '_';
    file = std::filesystem::temp_directory_path() /
           ("core-vars-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove(file);
    host::PlatformOptions options;
    options.VariablesFile = file;
    // Without the standard variables, an enumeration gives just what the test itself has set.
    options.StandardVariables = false;
    Start(options);
  }
  void TearDown() override {
    CoreTest::TearDown();
    std::filesystem::remove(file);
  }
  // Passes the bytes of the string without a terminator. An empty string gives size 0, which
  // deletes the variable unless the append attribute is set.
  EFI_STATUS Set(const char16_t *name, UINT32 attributes, const std::string &data,
                 const EFI_GUID &guid = kVendor) {
    return rt->SetVariable(name, &guid, attributes, data.size(), data.data());
  }
  // The value, or "<status>" when GetVariable fails.
  std::string Get(const char16_t *name, UINT32 *attributes = nullptr) {
    // Asks with size 0 first, so a variable that exists answers EFI_BUFFER_TOO_SMALL and its size,
    // which the second call then uses.
    UINTN size = 0;
    EFI_STATUS status = rt->GetVariable(name, &kVendor, attributes, &size, nullptr);
    // Shows just the low byte of the status, so EFI_NOT_FOUND, 14 with the error bit, becomes
    // "<14>". The tests compare with that text to see that a variable is absent.
    if (status != EFI_BUFFER_TOO_SMALL) return "<" + std::to_string(status & 0xff) + ">";
    std::string data(size, '\0');
    status = rt->GetVariable(name, &kVendor, attributes, &size, data.data());
    return EFI_ERROR(status) ? "<error>" : data;
  }
  // Enumerates the store from the beginning. Each call passes the previous name and GUID back in,
  // as they are the position from which the service goes on.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    // Starts with an empty name, which asks for the first variable. Two characters are too few for
    // most names, so the growing path below is used as well.
    std::vector<CHAR16> name(2, 0);
    EFI_GUID guid{};
    for (;;) {
      UINTN size = name.size() * 2;
      EFI_STATUS status = rt->GetNextVariableName(&size, name.data(), &guid);
      if (status == EFI_BUFFER_TOO_SMALL) {
        // The size comes back in bytes. Resizing keeps the characters already there, so the
        // repeated call goes on from the same previous name.
        name.resize(size / 2);
        continue;
      }
      // The normal end is EFI_NOT_FOUND after the last variable, but another error ends the list
      // too and would show as missing names.
      if (status != EFI_SUCCESS) break;
      names.push_back(name.data());
    }
    return names;
  }
  std::string file;
};

// One row of the table: what to do on a fresh machine and the status it must give.
struct VariableCase {
  const char *Name;
  std::function<EFI_STATUS(Runtime &)> Run;
  EFI_STATUS Expected;
};

class RuntimeCases : public Runtime, public ::testing::WithParamInterface<VariableCase> {};

// Each row runs in a test of its own, so variable A does not exist at its start. Rows that also
// look at the stored value return EFI_ABORTED when it is wrong, a status that no row expects.
const VariableCase kVariableCases[] = {
    {"SetVolatile", [](Runtime &r) { return r.Set(u"A", kVolatile, "x"); },
     EFI_SUCCESS},
    {"SetEmptyName", [](Runtime &r) { return r.Set(u"", kVolatile, "x"); },
     EFI_INVALID_PARAMETER},
    {"RuntimeWithoutBootAccess",
     [](Runtime &r) { return r.Set(u"A", EFI_VARIABLE_RUNTIME_ACCESS, "x"); },
     EFI_INVALID_PARAMETER},
    {"NonVolatileWithoutAccess",
     [](Runtime &r) { return r.Set(u"A", EFI_VARIABLE_NON_VOLATILE, "x"); },
     EFI_INVALID_PARAMETER},
    {"UnknownAttributeBit",
     [](Runtime &r) { return r.Set(u"A", kVolatile | 0x1000, "x"); },
     EFI_INVALID_PARAMETER},
    {"AuthenticatedWrite",
     [](Runtime &r) {
       return r.Set(u"A", kNv | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, "x");
     },
     EFI_UNSUPPORTED},
    {"RewriteWithOtherAttributes",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kVolatile, "x");
       return c.Set(u"A", kNv, "y");
     },
     EFI_INVALID_PARAMETER},
    {"DeleteAbsentBySizeZero",
     [](Runtime &r) { return r.Set(u"Absent", kVolatile, ""); },
     EFI_NOT_FOUND},
    {"DeleteByAttributesZero",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kNv, "x");
       EFI_STATUS s = c.Set(u"A", 0, "ignored");
       return c.Get(u"A") == "<14>" ? s : EFI_ABORTED;
     },
     EFI_SUCCESS},
    {"DeleteBySizeZeroWithOtherAttributes",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kNv, "x");
       // Size 0 deletes only when the attributes match the stored ones. Here they differ, so this
       // is refused like a rewrite with other attributes.
       return c.Set(u"A", kVolatile, "");
     },
     EFI_INVALID_PARAMETER},
    {"AppendAddsToTheEnd",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kVolatile, "ab");
       EFI_STATUS s = c.Set(u"A", kVolatile | EFI_VARIABLE_APPEND_WRITE, "cd");
       return c.Get(u"A") == "abcd" ? s : EFI_ABORTED;
     },
     EFI_SUCCESS},
    {"AppendNothingKeepsTheVariable",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kVolatile, "ab");
       // Size 0 normally deletes, but together with the append bit it means that nothing is added
       // and the variable stays.
       EFI_STATUS s = c.Set(u"A", kVolatile | EFI_VARIABLE_APPEND_WRITE, "");
       return c.Get(u"A") == "ab" ? s : EFI_ABORTED;
     },
     EFI_SUCCESS},
    {"TooLarge",
     [](Runtime &r) { return r.Set(u"A", kVolatile, std::string(0x20000, 'x')); },
     EFI_INVALID_PARAMETER},
    {"DataSizeWithoutData",
     [](Runtime &r) { return r.Rt()->SetVariable(u"A", &kVendor, kVolatile, 4, nullptr); },
     EFI_INVALID_PARAMETER},
    {"GetWithoutSize",
     [](Runtime &r) { return r.Rt()->GetVariable(u"A", &kVendor, nullptr, nullptr, nullptr); },
     EFI_INVALID_PARAMETER},
    {"GetLargeEnoughButNoBuffer",
     [](Runtime &r) {
       Runtime &c = r;
       c.Set(u"A", kVolatile, "xyz");
       // 100 bytes are more than the 3 that are stored, so the missing buffer is the fault that
       // gets reported and not a short size.
       UINTN size = 100;
       return c.Rt()->GetVariable(u"A", &kVendor, nullptr, &size, nullptr);
     },
     EFI_INVALID_PARAMETER},
    {"OtherVendorIsAnotherVariable",
     [](Runtime &r) {
       Runtime &c = r;
       // Same name under another GUID. The lookup below uses kVendor and must not find it.
       c.Set(u"A", kVolatile, "xyz", EFI_GLOBAL_VARIABLE);
       UINTN size = 0;
       return c.Rt()->GetVariable(u"A", &kVendor, nullptr, &size, nullptr);
     },
     EFI_NOT_FOUND},
};

TEST_P(RuntimeCases, GivesStatus) { EXPECT_EQ(GetParam().Run(*this), GetParam().Expected); }

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Table, RuntimeCases, ::testing::ValuesIn(kVariableCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(Runtime, TwoCallSizeProtocol) {
  ASSERT_EQ(Set(u"Size", kVolatile, "12345"), EFI_SUCCESS);
  UINTN size = 0;
  UINT32 attributes = 0;
  EXPECT_EQ(rt->GetVariable(u"Size", &kVendor, &attributes, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 5u);
  // Eight zeroed bytes for five bytes of data: the rest acts as the terminator that the string
  // comparison at the end needs, since the store adds none.
  char data[8] = {};
  // One byte short, to show that a short buffer is left untouched and not filled in part.
  size = 4;
  EXPECT_EQ(rt->GetVariable(u"Size", &kVendor, &attributes, &size, data), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(data[0], 0) << "nothing written on a short buffer";
  size = sizeof data;
  ASSERT_EQ(rt->GetVariable(u"Size", &kVendor, &attributes, &size, data), EFI_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(attributes, kVolatile);
  EXPECT_STREQ(data, "12345");
}

TEST_F(Runtime, EnumerationIsInCreationOrderWithNameSizes) {
  Set(u"Zeta", kVolatile, "1");
  Set(u"Alpha", kNv, "2");
  Set(u"Mid", kVolatile, "3");
  Set(u"Zeta", kVolatile, "changed");  // keeps its place
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Zeta", u"Alpha", u"Mid"}));
  // Setting an empty value deletes Alpha, and the others keep their order.
  Set(u"Alpha", kNv, "");
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Zeta", u"Mid"}));

  CHAR16 name[16] = {};
  EFI_GUID guid{};
  // Two bytes hold just the terminator of the empty start name. The answer is the size needed for
  // Zeta with its terminator, 5 characters or 10 bytes.
  UINTN size = 2;
  ASSERT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(u"Zeta"));
  size = 0;
  EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);  // no terminator fits
  std::memcpy(name, u"Nope", sizeof(u"Nope"));
  size = sizeof name;
  EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_INVALID_PARAMETER);  // not a variable
  std::memcpy(name, u"Mid", sizeof(u"Mid"));
  // The position is the name together with the GUID, so the vendor has to be filled in before Mid
  // is recognised as an existing variable.
  guid = kVendor;
  size = sizeof name;
  EXPECT_EQ(rt->GetNextVariableName(&size, name, &guid), EFI_NOT_FOUND);  // the last one
}

TEST_F(Runtime, NonVolatileSurvivesARebootVolatileDoesNot) {
  ASSERT_EQ(Set(u"Kept", kNv, "disk"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", kVolatile, "ram"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Gone", kNv, "x"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Gone", kNv, ""), EFI_SUCCESS);
  // Reboots the store within the running machine; the second half of the test does the same with a
  // stop and a new start.
  host::VariablesReboot();
  UINT32 attributes = 0;
  EXPECT_EQ(Get(u"Kept", &attributes), "disk");
  EXPECT_EQ(attributes, kNv);
  EXPECT_EQ(Get(u"Lost"), "<14>");
  EXPECT_EQ(Get(u"Gone"), "<14>");

  // A new machine on the same file: the end of the process changes nothing.
  host::PlatformStop();
  host::PlatformOptions options;
  options.VariablesFile = file;
  // Must be off again here as in SetUp, or the list of names below would hold more than Kept.
  options.StandardVariables = false;
  Start(options);
  EXPECT_EQ(Get(u"Kept"), "disk");
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Kept"}));
}

TEST_F(Runtime, AMalformedVariablesFileIsReported) {
  host::PlatformStop();
  FILE *f = fopen(file.c_str(), "w");
  // The first line is a proper header, so it is the record after it that gets the file refused.
  fputs("HOSTVARS 1\nnot a variable\n", f);
  fclose(f);
  host::PlatformOptions options;
  options.VariablesFile = file;
  EXPECT_THROW(Start(options), coretest::FatalError);
  host::PlatformStop();
}

TEST_F(Runtime, StandardVariablesAreThereAndCodesAreReadOnly) {
  host::PlatformStop();
  // Starts with the default options, which bring in the standard variables that the fixture
  // otherwise leaves out.
  Start();
  UINTN size = 0;
  EXPECT_EQ(rt->GetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Room for a language tag of five characters and its terminator, as the value is 8-bit text.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(Set(u"PlatformLangCodes", kVolatile, "fr", EFI_GLOBAL_VARIABLE), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Set(u"PlatformLang", kNv, "fr-FR", EFI_GLOBAL_VARIABLE), EFI_SUCCESS);
}

TEST_F(Runtime, QueryVariableInfo) {
  UINT64 max = 0, remaining = 0, biggest = 0;
  ASSERT_EQ(rt->QueryVariableInfo(kNv, &max, &remaining, &biggest), EFI_SUCCESS);
  EXPECT_EQ(remaining, max);
  Set(u"Q", kNv, std::string(100, 'q'));
  UINT64 after = 0;
  ASSERT_EQ(rt->QueryVariableInfo(kNv, &max, &after, &biggest), EFI_SUCCESS);
  // Strictly less than the 100 data bytes would explain, so the store also charges for the name or
  // other overhead.
  EXPECT_LT(after, remaining - 100);
  ASSERT_EQ(rt->QueryVariableInfo(kVolatile, &max, &after, &biggest), EFI_SUCCESS);
  EXPECT_EQ(after, max);  // the other class
  EXPECT_EQ(rt->QueryVariableInfo(0, &max, &after, &biggest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->QueryVariableInfo(kNv, nullptr, &after, &biggest), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->QueryVariableInfo(EFI_VARIABLE_RUNTIME_ACCESS, &max, &after, &biggest), EFI_INVALID_PARAMETER);
}

// Builds a time with an unspecified zone and the other fields zero. Nothing is checked, so the
// test can make invalid dates with it.
EFI_TIME Time(UINT16 y, UINT8 mo, UINT8 d, UINT8 h = 0, UINT8 mi = 0, UINT8 s = 0) {
  EFI_TIME t{};
  t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s;
  t.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return t;
}

TEST_F(Runtime, TimeFollowsTheVirtualClockAndSetTimeValidates) {
  EFI_TIME t{};
  EFI_TIME_CAPABILITIES caps{};
  ASSERT_EQ(rt->GetTime(&t, &caps), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2025);
  EXPECT_EQ(t.Month, 1);
  EXPECT_EQ(t.TimeZone, EFI_UNSPECIFIED_TIMEZONE);
  EXPECT_EQ(caps.Resolution, 1u);
  // The clock counts units of 100 ns, so 10,000,000 are one second. No real time passes, and the
  // reading moves from 0:00 to 1:30 exactly.
  host::ClockAdvance(90ull * 10000000);  // 90 s
  ASSERT_EQ(rt->GetTime(&t, nullptr), EFI_SUCCESS);
  EXPECT_EQ(t.Minute, 1);
  EXPECT_EQ(t.Second, 30);

  // One second before the end of 29 February in a leap year, so advancing by a second has to carry
  // through each field up to the month and give 1 March, 0 o'clock.
  EFI_TIME leap = Time(2024, 2, 29, 23, 59, 59);
  leap.TimeZone = -60;
  leap.Daylight = EFI_TIME_ADJUST_DAYLIGHT;
  ASSERT_EQ(rt->SetTime(&leap), EFI_SUCCESS);
  host::ClockAdvance(10000000);
  ASSERT_EQ(rt->GetTime(&t, nullptr), EFI_SUCCESS);
  EXPECT_EQ(t.Year, 2024);
  EXPECT_EQ(t.Month, 3);
  EXPECT_EQ(t.Day, 1);
  EXPECT_EQ(t.Hour, 0);
  EXPECT_EQ(t.TimeZone, -60);
  EXPECT_EQ(t.Daylight, EFI_TIME_ADJUST_DAYLIGHT);

  // One fault each: no 29 February in 2023, a year before 1900, month 13, 31 April, hour 24,
  // minute 60 and second 60.
  const EFI_TIME bad[] = {Time(2023, 2, 29), Time(1899, 12, 31), Time(2024, 13, 1), Time(2024, 4, 31),
                          Time(2024, 1, 1, 24), Time(2024, 1, 1, 0, 60), Time(2024, 1, 1, 0, 0, 60)};
  for (const EFI_TIME &b : bad) EXPECT_EQ(rt->SetTime(&b), EFI_INVALID_PARAMETER) << b.Year << "-" << int(b.Month);
  EFI_TIME zone = Time(2024, 1, 1);
  // The zone is in minutes and goes up to 1440 either way. Each field is put back to a valid value
  // before the next is tried, so every refusal has a single cause.
  zone.TimeZone = 1441;
  EXPECT_EQ(rt->SetTime(&zone), EFI_INVALID_PARAMETER);
  zone.TimeZone = 0;
  // Daylight has two defined bits, 1 and 2, so 4 is an unknown one.
  zone.Daylight = 4;
  EXPECT_EQ(rt->SetTime(&zone), EFI_INVALID_PARAMETER);
  zone.Daylight = 0;
  zone.Nanosecond = 1000000000;
  EXPECT_EQ(rt->SetTime(&zone), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rt->GetTime(nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(Runtime, AClockThatCannotBeSetRefusesSetTimeAndReadsOn) {
  // Ends the machine that SetUp started, since the clock option is given at the start.
  CoreTest::TearDown();
  host::PlatformOptions options;
  options.ClockSettable = false;
  Start(options);
  EFI_TIME t = Time(2024, 6, 1);
  EXPECT_EQ(rt->SetTime(&t), EFI_UNSUPPORTED);
  ASSERT_EQ(rt->GetTime(&t, nullptr), EFI_SUCCESS);
  // The refused time was in 2024, so reading 2025 shows that the clock kept its own date.
  EXPECT_EQ(t.Year, 2025);
}

TEST_F(Runtime, ResetOutsideAnImageIsRecorded) {
  const char data[] = "why";
  // With no image running there is no StartImage to go back to, so the call returns here and
  // leaves a record.
  rt->ResetSystem(EfiResetWarm, EFI_DEVICE_ERROR, sizeof data, data);
  const host::ResetRecord &r = host::LastReset();
  EXPECT_TRUE(r.Happened);
  EXPECT_EQ(r.Type, EfiResetWarm);
  EXPECT_EQ(r.Status, EFI_DEVICE_ERROR);
  // The reset data is recorded byte for byte, here four bytes with the terminator.
  EXPECT_EQ(r.Data, std::vector<UINT8>(data, data + sizeof data));
  host::ClearReset();
  EXPECT_FALSE(host::LastReset().Happened);
}

class SystemTable : public CoreTest {};

TEST_F(SystemTable, HeaderCrcVendorRevisionAndTables) {
  host::PlatformStop();
  host::PlatformOptions options;
  options.FirmwareVendor = u"Test Vendor";
  options.FirmwareVendorRevision = 0x00420001;
  Start(options);
  EFI_SYSTEM_TABLE *st = host::SystemTable();
  EXPECT_EQ(st->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(st->Hdr.HeaderSize, sizeof(EFI_SYSTEM_TABLE));
  EXPECT_EQ(std::u16string(st->FirmwareVendor), u"Test Vendor");
  EXPECT_EQ(st->FirmwareRevision, 0x00420001u);
  EXPECT_TRUE(host::SystemTableCrcValid());
  // The CRC is the standard CRC-32 of the header with its CRC field zero.
  EFI_SYSTEM_TABLE copy = *st;
  // The field is cleared in a copy, so the live table keeps its checksum for the comparison.
  copy.Hdr.CRC32 = 0;
  UINT32 crc = 0;
  ASSERT_EQ(bs->CalculateCrc32(&copy, sizeof copy, &crc), EFI_SUCCESS);
  EXPECT_EQ(crc, st->Hdr.CRC32);
  ASSERT_EQ(bs->CalculateCrc32("123456789", 9, &crc), EFI_SUCCESS);
  // The well-known check value of CRC-32 for the digits 1 to 9, which ties the service to the
  // standard and not just to itself.
  EXPECT_EQ(crc, 0xCBF43926u);
  EXPECT_EQ(bs->CalculateCrc32(nullptr, 9, &crc), EFI_INVALID_PARAMETER);

  constexpr EFI_GUID kTable = {0x7777, 1, 2, {3}};
  int table = 0, other = 0;
  ASSERT_EQ(bs->InstallConfigurationTable(&kTable, &table), EFI_SUCCESS);
  ASSERT_EQ(st->NumberOfTableEntries, 1u);
  EXPECT_EQ(st->ConfigurationTable[0].VendorTable, &table);
  // The entry count is part of the table, so installing or removing an entry has to renew the
  // checksum as well.
  EXPECT_TRUE(host::SystemTableCrcValid());
  ASSERT_EQ(bs->InstallConfigurationTable(&kTable, &other), EFI_SUCCESS);  // replaces
  EXPECT_EQ(st->NumberOfTableEntries, 1u);
  EXPECT_EQ(st->ConfigurationTable[0].VendorTable, &other);
  // A null table removes the entry. Removing it a second time finds nothing.
  ASSERT_EQ(bs->InstallConfigurationTable(&kTable, nullptr), EFI_SUCCESS);
  EXPECT_EQ(st->NumberOfTableEntries, 0u);
  EXPECT_EQ(bs->InstallConfigurationTable(&kTable, nullptr), EFI_NOT_FOUND);
  EXPECT_TRUE(host::SystemTableCrcValid());

  st->ConOut = nullptr;
  // Changes made directly in the table do not renew the checksum; whoever makes them must call
  // SystemTableUpdateCrc afterwards.
  st->FirmwareRevision = 1;
  EXPECT_FALSE(host::SystemTableCrcValid());
  host::SystemTableUpdateCrc();
  EXPECT_TRUE(host::SystemTableCrcValid());
}

// A store file as large as the store takes loads in well under a second,
// and one that holds more than the store takes is refused as quickly.
TEST_F(Runtime, LargeVariablesFilesLoadInLinearTime) {
  host::PlatformStop();
  // Writes a store file by hand: a header line, then one line per variable with GUID, attributes,
  // name and data, the last three in hexadecimal.
  auto write = [&](int count, size_t dataBytes) {
    std::ofstream out(file, std::ios::binary);
    out << "HOSTVARS 1\n";
    char guid[64];
    snprintf(guid, sizeof guid, "%08x-1234-5678-0102-030405060708", 0xabcdef01u);
    // Two hex digits make one byte, so the string is twice as long as the data and each byte is
    // 0xaa.
    std::string data(dataBytes * 2, 'a');
    for (int i = 0; i < count; ++i) {
      char name[16];
      snprintf(name, sizeof name, "%05d", i);
      std::string hex;
      // Each character is four hex digits with the high byte first. A decimal digit is 0x30 plus
      // its value, so 7 becomes 0037.
      for (const char *c = name; *c; ++c) hex += std::string("00") + "3" + *c;  // UCS-2 digits
      out << guid << " 00000007 " << hex << ' ' << data << '\n';
    }
  };
  // A row gives the number of variables, the data bytes of each, and whether the store must accept
  // the file.
  struct Case {
    const char *What;
    int Count;
    size_t DataBytes;
    bool Loads;
  } cases[] = {
      {"20,000 small variables", 20000, 1, true},
      {"one variable of 4 MiB", 1, 4u << 20, false},
      {"more than the store holds", 12000, 64, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    write(c.Count, c.DataBytes);
    host::PlatformOptions options;
    options.VariablesFile = file;
    options.StandardVariables = false;
    // Processor time, so that a busy machine does not make the load look slow.
    auto cpuNow = [] {
      timespec now{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
      return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    auto start = cpuNow();
    if (c.Loads) {
      Start(options);
    } else {
      EXPECT_THROW(Start(options), coretest::FatalError);
    }
    auto took = cpuNow() - start;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    if (c.Loads) {
      // The last variable in the file is there with its one byte, so the load did not stop early.
      EXPECT_EQ(Get(u"19999"), "\xaa");
      EXPECT_EQ(Names().size(), 20000u);
    }
    // Ends the machine before the next round rewrites the file, and also clears up after a start
    // that was refused.
    host::PlatformStop();
  }
}

// A change goes to the file as another machine left it: what that machine
// wrote stays, and no temporary file is left beside it.
TEST_F(Runtime, ChangesKeepWhatAnotherMachineWroteToTheFile) {
  ASSERT_EQ(Set(u"Mine", kNv, "1"), EFI_SUCCESS);
  // A record as another machine would write it: the name is Theirs in 16-bit hex digits, and the
  // five data bytes spell their.
  std::string theirs = "abcdef01-1234-5678-0102-030405060708 00000007 005400680065006900720073 7468656972\n";
  { std::ofstream(file, std::ios::app) << theirs; }
  // The running machine has not read the appended line. Writing out just its own variables would
  // lose Theirs, so the change must be merged with the file's present contents.
  ASSERT_EQ(Set(u"Mine", kNv, "2"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"More", kNv, "3"), EFI_SUCCESS);
  host::VariablesReboot();
  EXPECT_EQ(Get(u"Theirs"), "their");
  EXPECT_EQ(Get(u"Mine"), "2");
  // Mine keeps its place although it was rewritten, Theirs follows from the file, and More was
  // added last.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Mine", u"Theirs", u"More"}));
  // Deletes a variable the other machine wrote, and the reboot shows that the merge does not bring
  // it back.
  ASSERT_EQ(Set(u"Theirs", kNv, ""), EFI_SUCCESS);
  host::VariablesReboot();
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Mine", u"More"}));
  std::vector<std::string> beside;
  std::filesystem::path dir = std::filesystem::path(file).parent_path();
  std::string stem = std::filesystem::path(file).filename().string();
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // Collects files whose names begin with the store's name, which is how a forgotten temporary
    // file would be found.
    if (name != stem && name.rfind(stem, 0) == 0) beside.push_back(name);
  }
  EXPECT_EQ(beside, std::vector<std::string>{stem + ".lock"});
  // TearDown removes just the store itself, so the lock file that stays beside it is removed here.
  std::filesystem::remove(file + ".lock");
}

}  // namespace
