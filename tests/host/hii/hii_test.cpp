// The HII database and string protocols: registration, the size protocol,
// lists, export, update, and refusal of malformed package lists.
#include "host/hii/hii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "host/platform.h"
#include "uefi/uefi.h"

namespace {

using Bytes = std::vector<UINT8>;

// --- Package builders ------------------------------------------------------------------------

void Put16(Bytes &b, UINT16 v) {
  // Low byte first, the little-endian order the packages use: 300 (0x012C) becomes 2C 01.
  b.push_back(static_cast<UINT8>(v));
  b.push_back(static_cast<UINT8>(v >> 8));
}
// Same order as Put16 over four bytes; i picks the byte, so i = 3 stores bits 24 to 31 last.
void Put32(Bytes &b, UINT32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UINT8>(v >> (8 * i)));
}
// The two arguments must be different vectors, because insert may move b's storage while it still
// reads from more.
void Append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// Each UTF-16 unit is written as it stands, followed by a two-byte NUL, so an empty text still
// yields two zero bytes.
Bytes Text(const std::u16string &text) {
  Bytes b;
  for (char16_t c : text) Put16(b, c);
  Put16(b, 0);
  return b;
}

// One block holding one string: the type byte, then the text. It takes the next free id in the
// package, so block order decides the numbering.
Bytes Ucs2(const std::u16string &text) {
  Bytes b{EFI_HII_SIBT_STRING_UCS2};
  Append(b, Text(text));
  return b;
}

Bytes Package(UINT8 type, const Bytes &data) {
  Bytes b;
  // The header packs the length into the low 24 bits and the type into the top byte. The length
  // counts the header itself, so 3 bytes of data give 7; data near 16 MiB would spill into the
  // type.
  Put32(b, static_cast<UINT32>(data.size() + 4) | UINT32(type) << 24);
  Append(b, data);
  return b;
}

// A string package: header with the language, then the blocks (an end block is
// added unless `end` is false).
Bytes StringPackage(const std::string &language, const std::vector<Bytes> &blocks,
                    bool end = true) {
  Bytes data;
  // 46 is the fixed part: the 4-byte package header that Package adds at the end, two 4-byte
  // sizes, the 32-byte window and the 2-byte name id. "en-US" adds 5 and its NUL 1, so the header
  // is 52 bytes.
  UINT32 hdrSize = static_cast<UINT32>(46 + language.size() + 1);
  // The same number serves twice, first as the header size and then as the offset of the string
  // blocks, because the blocks start right behind the header.
  Put32(data, hdrSize);
  Put32(data, hdrSize);
  data.resize(data.size() + 32, 0);  // LanguageWindow
  Put16(data, 1);                    // LanguageName: string 1
  data.insert(data.end(), language.begin(), language.end());
  data.push_back(0);
  for (const Bytes &block : blocks) Append(data, block);
  if (end) data.push_back(EFI_HII_SIBT_END);
  return Package(EFI_HII_PACKAGE_STRINGS, data);
}

constexpr EFI_GUID kListGuid = {
    0x1b2c3d4e, 0x5f60, 0x4172, {0x83, 0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9, 0xfa}};
constexpr EFI_GUID kOtherGuid = {
    0x99999999, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa}};

// Builds a whole list: GUID, total length, the packages in the given order, then an end package.
// An empty package vector still gives a well-formed list of 24 bytes.
Bytes List(const std::vector<Bytes> &packages, const EFI_GUID &guid = kListGuid) {
  Bytes body;
  for (const Bytes &p : packages) Append(body, p);
  Append(body, Package(EFI_HII_PACKAGE_END, {}));
  // Takes the GUID in its memory layout, which is also how a list header stores it. This puts the
  // list length at bytes 16 to 19 and the first package at byte 20, offsets that the malformed
  // cases edit directly.
  Bytes b(reinterpret_cast<const UINT8 *>(&guid), reinterpret_cast<const UINT8 *>(&guid) + 16);
  // The length covers the 20-byte list header as well as the packages and the end package.
  Put32(b, static_cast<UINT32>(body.size() + 20));
  Append(b, body);
  return b;
}

// The GUID that names the package kind comes first in the data, so the package is 20 bytes plus
// the payload. It is separate from the GUID of the list around it.
Bytes GuidPackage(const EFI_GUID &guid, const Bytes &payload = {1, 2, 3}) {
  Bytes data(reinterpret_cast<const UINT8 *>(&guid), reinterpret_cast<const UINT8 *>(&guid) + 16);
  Append(data, payload);
  return Package(EFI_HII_PACKAGE_TYPE_GUID, data);
}

// PciRoot(0)/Pci(0x1F,0x2) and the end node.
Bytes DevicePathBytes(UINT8 device = 0x1F) {
  // Other tests edit these 22 bytes by position: byte 14 is the length of the Pci node and the
  // last four bytes are the end node. A change of layout here must be carried over to
  // pathPastPackage and pathWithoutEnd.
  return {0x02, 0x01, 0x0C, 0x00, 0xD0, 0x41, 0x03,   0x0A, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x01, 0x06, 0x00, 0x02, device, 0x7F, 0xFF, 0x04, 0x00};
}

// Gives a view and not a copy, so the pointer holds only while b lives and is not resized.
const EFI_HII_PACKAGE_LIST_HEADER *Header(const Bytes &b) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(b.data());
}

// --- Fixture ---------------------------------------------------------------------------------

class HiiProtocolTest : public ::testing::Test {
 protected:
  // The database outlives a single test, so it is emptied on both sides: no list from earlier code
  // shows up in the listings, and none is left behind for the next test.
  void SetUp() override { host::hii::ResetHii(); }
  void TearDown() override { host::hii::ResetHii(); }

  EFI_STATUS Register(const Bytes &list, EFI_HII_HANDLE *handle, EFI_HANDLE driver = nullptr) {
    Bytes exact(list);  // exactly the list's bytes, so any read past them is caught
    // The copy dies on return, so strings read later through the handle also depend on the
    // database having kept its own bytes.
    return Db->NewPackageList(Db, Header(exact), driver, handle);
  }
  // Uses EXPECT because the ASSERT macros need a function returning void. After a failed
  // registration the test therefore carries on with whatever handle it got, and later checks may
  // fail as well.
  EFI_HII_HANDLE MustRegister(const Bytes &list) {
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Register(list, &handle), EFI_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  // GetString by the two-call pattern; the status of the second call, or of the first when it
  // fails.
  EFI_STATUS Lookup(EFI_HII_HANDLE handle, EFI_STRING_ID id, std::u16string *out,
                    const char *language = "en-US") {
    // The marker shows whether the size query writes to the buffer: it must still be '#' after the
    // call that reports EFI_BUFFER_TOO_SMALL.
    CHAR16 probe[1] = {u'#'};
    UINTN size = 0;
    EFI_STATUS status = Str->GetString(Str, language, handle, id, probe, &size, nullptr);
    // Errors such as an unknown id or language end here, with *out untouched.
    if (status != EFI_BUFFER_TOO_SMALL) return status;
    EXPECT_EQ(probe[0], u'#');
    EXPECT_EQ(size % 2, 0u);
    // The reported size is in bytes and a CHAR16 takes two, hence the evenness check above and the
    // halving here.
    std::vector<CHAR16> buffer(size / 2);
    // A separate variable keeps the first answer, so the two calls can be compared: both must
    // report the same size.
    UINTN given = size;
    status = Str->GetString(Str, language, handle, id, buffer.data(), &given, nullptr);
    EXPECT_EQ(given, size);
    if (status == EFI_SUCCESS) {
      // The last unit must be the terminator, and the assignment below relies on it: it reads from
      // the pointer up to the first NUL.
      EXPECT_EQ(buffer.back(), 0);
      *out = std::u16string(buffer.data());
    }
    return status;
  }
  // For strings that must exist. A failed lookup is recorded with its id, and the empty text is
  // returned.
  std::u16string StringOf(EFI_HII_HANDLE handle, EFI_STRING_ID id, const char *language = "en-US") {
    std::u16string text;
    EXPECT_EQ(Lookup(handle, id, &text, language), EFI_SUCCESS) << "id " << id;
    return text;
  }

  std::string Languages(EFI_HII_HANDLE handle) {
    char probe[1];
    UINTN size = 0;
    EFI_STATUS status = Str->GetLanguages(Str, handle, probe, &size);
    // A failure comes back as text, so a test can compare either a language list or an expected
    // status with a single EXPECT_EQ.
    if (status != EFI_BUFFER_TOO_SMALL) return "status " + std::to_string(status);
    std::string text(size, '?');
    EXPECT_EQ(Str->GetLanguages(Str, handle, text.data(), &size), EFI_SUCCESS);
    EXPECT_EQ(text.back(), '\0');
    // The reported size includes the NUL, which std::string must not keep as a character: for
    // "en-US" the size is 6 and the result has 5 characters.
    text.pop_back();
    return text;
  }

  // Size query first, then the real call. EFI_NOT_FOUND means that no list matches and becomes an
  // empty vector, so tests can compare it like any other result. The order is kept as the database
  // gave it.
  std::vector<EFI_HII_HANDLE> ListOf(UINT8 type, const EFI_GUID *guid = nullptr) {
    UINTN size = 0;
    EFI_STATUS status = Db->ListPackageLists(Db, type, guid, &size, nullptr);
    if (status == EFI_NOT_FOUND) return {};
    EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
    std::vector<EFI_HII_HANDLE> handles(size / sizeof(EFI_HII_HANDLE));
    EXPECT_EQ(Db->ListPackageLists(Db, type, guid, &size, handles.data()), EFI_SUCCESS);
    return handles;
  }

  // A null handle asks for all lists, one behind the other. The second call must report the same
  // size as the query, otherwise the returned bytes would have an unfilled tail.
  Bytes Export(EFI_HII_HANDLE handle) {
    UINTN size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes out(size);
    EXPECT_EQ(Db->ExportPackageLists(Db, handle, &size,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(out.data())),
              EFI_SUCCESS);
    EXPECT_EQ(size, out.size());
    return out;
  }

  // Both pointers come straight from the HII code, so this fixture runs without starting the
  // platform. The machine tests check that the installed protocols are these same objects.
  EFI_HII_DATABASE_PROTOCOL *Db = host::hii::HiiDatabaseProtocol();
  EFI_HII_STRING_PROTOCOL *Str = host::hii::HiiStringProtocol();
};

// Ids 1 to 3 in block order. The empty third string lets the tests tell a string with no text from
// an id that does not exist.
const Bytes kShellList =
    List({StringPackage("en-US", {Ucs2(u"English"), Ucs2(u"Hello, world\r\n"), Ucs2(u"")})});

// --- Strings ---------------------------------------------------------------------------------

TEST_F(HiiProtocolTest, StringsComeBackByIdWithTheSizeProtocol) {
  EFI_HII_HANDLE handle = MustRegister(kShellList);
  EXPECT_EQ(StringOf(handle, 1), u"English");
  EXPECT_EQ(StringOf(handle, 2), u"Hello, world\r\n");
  EXPECT_EQ(StringOf(handle, 3), u"");
  EXPECT_EQ(StringOf(handle, 2, "EN-us"), u"Hello, world\r\n");  // tags ignore case

  // The first call reports the size in bytes, terminator included; a buffer
  // one character short is still too small.
  CHAR16 buffer[32];
  UINTN size = 0;
  ASSERT_EQ(Str->GetString(Str, "en-US", handle, 2, buffer, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // "Hello, world\r\n" has 14 characters; with the NUL that is 15, so 30 bytes. The 28 tried next
  // leaves out just the terminator.
  EXPECT_EQ(size, 30u);
  size = 28;
  EXPECT_EQ(Str->GetString(Str, "en-US", handle, 2, buffer, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 30u);
  size = sizeof(buffer);
  // Starts as a non-null pointer, so the check for nullptr below proves that the call cleared it
  // and did not merely leave it alone.
  EFI_FONT_INFO *font = reinterpret_cast<EFI_FONT_INFO *>(buffer);
  ASSERT_EQ(Str->GetString(Str, "en-US", handle, 1, buffer, &size, &font), EFI_SUCCESS);
  // "English" and its NUL make 8 characters, 16 bytes. On success the size is lowered from the
  // buffer's 64 to what was used.
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(font, nullptr);
  // A NULL buffer with a size of 0 is the size query.
  size = 0;
  EXPECT_EQ(Str->GetString(Str, "en-US", handle, 1, nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 16u);
}

TEST_F(HiiProtocolTest, GetStringErrors) {
  EFI_HII_HANDLE handle = MustRegister(kShellList);
  std::u16string text;
  // Id 4 is one past the last string, and id 0 lies before the first, since numbering starts at 1.
  EXPECT_EQ(Lookup(handle, 4, &text), EFI_NOT_FOUND);
  EXPECT_EQ(Lookup(handle, 0, &text), EFI_NOT_FOUND);
  EXPECT_EQ(Lookup(handle, 1, &text, "fr-FR"), EFI_INVALID_LANGUAGE);  // the id exists in en-US
  // No language in the list has id 9, so the missing id decides the status even though the
  // language is missing too.
  EXPECT_EQ(Lookup(handle, 9, &text, "fr-FR"), EFI_NOT_FOUND);
  EXPECT_EQ(Lookup(handle, 1, &text, "en"), EFI_INVALID_LANGUAGE);  // tags match whole
  EXPECT_EQ(Lookup(nullptr, 1, &text), EFI_NOT_FOUND);
  // A non-null pointer the database did not hand out gets the same answer as a null handle.
  EXPECT_EQ(Lookup(reinterpret_cast<EFI_HII_HANDLE>(&text), 1, &text), EFI_NOT_FOUND);

  CHAR16 buffer[8];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(Str->GetString(Str, nullptr, handle, 1, buffer, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", handle, 1, buffer, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  // Here size is not 0, so a null buffer is an error and not the size query.
  EXPECT_EQ(Str->GetString(Str, "en-US", handle, 1, nullptr, &size, nullptr),
            EFI_INVALID_PARAMETER);
  // The copy holds the same function pointers at another address, so this call shows that the This
  // pointer is compared by identity.
  EFI_HII_STRING_PROTOCOL foreign = *Str;
  EXPECT_EQ(Str->GetString(&foreign, "en-US", handle, 1, buffer, &size, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiProtocolTest, StandardBlockKindsNumberTheStrings) {
  Bytes strings{EFI_HII_SIBT_STRINGS_UCS2};
  Put16(strings, 2);
  Append(strings, Text(u"two"));
  Append(strings, Text(u"three"));
  Bytes skip2{EFI_HII_SIBT_SKIP2};
  // A count above 255 needs the 16-bit skip and exercises both of its bytes.
  Put16(skip2, 300);
  Bytes duplicate{EFI_HII_SIBT_DUPLICATE};
  Put16(duplicate, 2);
  // The 0 is the font id, which sits between the block type and the text; in the plural form below
  // it comes before the count.
  Bytes fontString{EFI_HII_SIBT_STRING_UCS2_FONT, 0};
  Append(fontString, Text(u"styled"));
  Bytes fontStrings{EFI_HII_SIBT_STRINGS_UCS2_FONT, 0};
  Put16(fontStrings, 1);
  Append(fontStrings, Text(u"styled too"));
  Bytes fontBlock{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT};  // a font definition: no id
  // An extended block's length counts its own header: 1 type + 1 subtype + 2 length + 5 data = 9.
  // In the same way ext1 is 3 + 2 = 5 and ext4 is 6 + 1 = 7. A wrong length would make the reader
  // misplace the blocks behind it.
  Put16(fontBlock, 9);
  Append(fontBlock, {0, 16, 0, 0, 0});
  Bytes ext1{EFI_HII_SIBT_EXT1, 0x77, 5, 0xAA, 0xBB};
  Bytes ext4{EFI_HII_SIBT_EXT4, 0x77};
  Put32(ext4, 7);
  ext4.push_back(0xCC);

  // The ids run: "one" 1, the pair 2 and 3, the small skip 4 and 5, "six" 6, no ids for the three
  // extended blocks, the large skip 7 to 306, the duplicate 307, then the styled strings 308 and
  // 309.
  EFI_HII_HANDLE handle = MustRegister(List({StringPackage(
      "en-US", {Ucs2(u"one"), strings, Bytes{EFI_HII_SIBT_SKIP1, 2}, Ucs2(u"six"), fontBlock, ext1,
                ext4, skip2, duplicate, fontString, fontStrings})}));
  EXPECT_EQ(StringOf(handle, 1), u"one");
  EXPECT_EQ(StringOf(handle, 2), u"two");
  EXPECT_EQ(StringOf(handle, 3), u"three");
  std::u16string text;
  // Skipped ids are counted but hold no string, so they look the same as ids past the end.
  EXPECT_EQ(Lookup(handle, 4, &text), EFI_NOT_FOUND);
  EXPECT_EQ(Lookup(handle, 5, &text), EFI_NOT_FOUND);
  EXPECT_EQ(StringOf(handle, 6), u"six");
  EXPECT_EQ(Lookup(handle, 7, &text), EFI_NOT_FOUND);
  // 306 is the last skipped id and 307 the first after it, which pins the skip count from both
  // sides.
  EXPECT_EQ(Lookup(handle, 306, &text), EFI_NOT_FOUND);
  // The duplicate takes an id of its own and gives the text of id 2.
  EXPECT_EQ(StringOf(handle, 307), u"two");
  EXPECT_EQ(StringOf(handle, 308), u"styled");
  EXPECT_EQ(StringOf(handle, 309), u"styled too");
  EXPECT_EQ(Lookup(handle, 310, &text), EFI_NOT_FOUND);
}

TEST_F(HiiProtocolTest, RegistersWhatTheStringToolWrites) {
  const std::string dir = ::testing::TempDir();
  const std::string source = dir + "/hii_tool_case.txt";
  const std::string binary = dir + "/hii_tool_case.bin";
  {
    std::ofstream out(source);
    out << "#package HiiCase\n#language en-US\n@STR_NAME\n\"english\"\n"
           "@STR_GREETING\n\"%EError. %NToo many arguments.\\r\\n\"\n";
  }
  std::string command =
      std::string(PYTHON3_EXECUTABLE) + " " + STRPKG_TOOL + " " + source + " --binary " + binary;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(binary, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes prefixed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(prefixed.size(), 4u);
  Bytes package(prefixed.begin() + 4, prefixed.end());  // drop the size prefix
  // The tool writes a bare package, so List adds the list header and the end package that
  // registration needs.
  EFI_HII_HANDLE handle = MustRegister(List({package}));
  EXPECT_EQ(StringOf(handle, 1), u"english");
  EXPECT_EQ(StringOf(handle, 2), u"%EError. %NToo many arguments.\r\n");
  EXPECT_EQ(Languages(handle), "en-US");
  std::remove(source.c_str());
  std::remove(binary.c_str());
}

TEST_F(HiiProtocolTest, GetLanguagesListsTheStringPackages) {
  EFI_HII_HANDLE one = MustRegister(kShellList);
  EXPECT_EQ(Languages(one), "en-US");
  // Two packages share en-US, yet the language must be named once, at the place where it first
  // appears.
  EFI_HII_HANDLE two = MustRegister(
      List({StringPackage("en-US", {Ucs2(u"English")}),
            StringPackage("fr-FR", {Ucs2(u"Fran\u00e7ais")}), StringPackage("en-US", {})}));
  EXPECT_EQ(Languages(two), "en-US;fr-FR");
  EXPECT_EQ(StringOf(two, 1, "fr-FR"), u"Fran\u00e7ais");
  // A list without string packages is valid but has no languages, so it answers EFI_NOT_FOUND, as
  // a null handle does.
  EFI_HII_HANDLE none = MustRegister(List({GuidPackage(kOtherGuid)}));
  EXPECT_EQ(Languages(none), "status " + std::to_string(EFI_NOT_FOUND));
  EXPECT_EQ(Languages(nullptr), "status " + std::to_string(EFI_NOT_FOUND));

  char buffer[4];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(Str->GetLanguages(Str, one, buffer, &size), EFI_BUFFER_TOO_SMALL);
  // "en-US" plus its NUL needs 6 bytes and the buffer has 4. The call raised size to 6, so the
  // null buffer below is refused as a non-empty one.
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(Str->GetLanguages(Str, one, buffer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetLanguages(Str, one, nullptr, &size), EFI_INVALID_PARAMETER);
}

TEST_F(HiiProtocolTest, SecondaryLanguagesFollowThePrimary) {
  // The language field may hold several tags split by semicolons. The first is the primary, which
  // GetLanguages reports, and the rest are the secondary ones.
  EFI_HII_HANDLE handle = MustRegister(List({StringPackage("en-US;en-GB;en", {Ucs2(u"English")})}));
  EXPECT_EQ(Languages(handle), "en-US");
  char buffer[16];
  UINTN size = sizeof(buffer);
  ASSERT_EQ(Str->GetSecondaryLanguages(Str, handle, "en-US", buffer, &size), EFI_SUCCESS);
  EXPECT_STREQ(buffer, "en-GB;en");
  EXPECT_EQ(size, 9u);
  // The successful call lowered size to 9, the 8 characters of "en-GB;en" and the NUL, so it is
  // set back to the full buffer.
  size = sizeof(buffer);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, handle, "de-DE", buffer, &size), EFI_INVALID_LANGUAGE);
}

TEST_F(HiiProtocolTest, NewStringAndSetString) {
  EFI_HII_HANDLE handle =
      MustRegister(List({StringPackage("en-US", {Ucs2(u"English"), Ucs2(u"old")}),
                         StringPackage("fr-FR", {Ucs2(u"Fran\u00e7ais")})}));
  EFI_STRING_ID id = 0;
  ASSERT_EQ(Str->NewString(Str, handle, &id, "en-US", nullptr, u"added", nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(StringOf(handle, 3), u"added");
  std::u16string text;
  // fr-FR is in this list but has no id 3, so the status is EFI_NOT_FOUND; EFI_INVALID_LANGUAGE is
  // for a language the list lacks altogether.
  EXPECT_EQ(Lookup(handle, 3, &text, "fr-FR"), EFI_NOT_FOUND);

  // A language the list lacks gets a package of its own; the id stays list-wide.
  ASSERT_EQ(Str->NewString(Str, handle, &id, "de-DE", u"Deutsch", u"neu", nullptr), EFI_SUCCESS);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(StringOf(handle, 4, "de-DE"), u"neu");
  EXPECT_EQ(Languages(handle), "en-US;fr-FR;de-DE");

  // The new text is longer than the old, so the data behind it must move. Id 1 before it is
  // checked here, and id 3 behind it after the export.
  ASSERT_EQ(Str->SetString(Str, handle, 2, "en-US", u"a longer new text", nullptr), EFI_SUCCESS);
  EXPECT_EQ(StringOf(handle, 2), u"a longer new text");
  EXPECT_EQ(StringOf(handle, 1), u"English");
  EXPECT_EQ(Str->SetString(Str, handle, 9, "en-US", u"x", nullptr), EFI_NOT_FOUND);
  // SetString answers EFI_NOT_FOUND for a missing language, where GetString gives
  // EFI_INVALID_LANGUAGE for an id that another language has.
  EXPECT_EQ(Str->SetString(Str, handle, 1, "it-IT", u"x", nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, handle, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->NewString(Str, handle, nullptr, "en-US", nullptr, u"x", nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->NewString(Str, nullptr, &id, "en-US", nullptr, u"x", nullptr), EFI_NOT_FOUND);

  // The changed packages export as well-formed packages that register again.
  Bytes exported = Export(handle);
  host::hii::ResetHii();
  EFI_HII_HANDLE again = MustRegister(exported);
  EXPECT_EQ(StringOf(again, 1), u"English");
  EXPECT_EQ(StringOf(again, 2), u"a longer new text");
  EXPECT_EQ(StringOf(again, 3), u"added");
  EXPECT_EQ(StringOf(again, 1, "fr-FR"), u"Fran\u00e7ais");
  // Ids follow from block order, so the exported de-DE package must account for the ids before 4,
  // or this text would come back under another number.
  EXPECT_EQ(StringOf(again, 4, "de-DE"), u"neu");
}

// --- Malformed lists -------------------------------------------------------------------------

TEST_F(HiiProtocolTest, RefusesEveryTruncatedList) {
  const Bytes full = List({StringPackage("en-US", {Ucs2(u"English"), Ucs2(u"Hello")}),
                           Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes())});
  // Starts at 20 because a shorter cut would not hold the whole list header with its length field.
  for (size_t k = 20; k < full.size(); ++k) {
    SCOPED_TRACE(k);
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(k));
    // Writes the cut size into the list length, so the header agrees with the bytes present and
    // the refusal must come from the contents. Without this the list would claim bytes beyond the
    // buffer.
    for (int i = 0; i < 4; ++i) cut[16 + i] = static_cast<UINT8>(k >> (8 * i));
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Register(cut, &handle), EFI_INVALID_PARAMETER);
  }
  // A refused list must leave nothing behind, not even the packages that were read before the
  // error.
  EXPECT_TRUE(ListOf(EFI_HII_PACKAGE_TYPE_ALL).empty());
}

TEST_F(HiiProtocolTest, RefusesMalformedPackages) {
  Bytes noTerminator{EFI_HII_SIBT_STRING_UCS2, 'a', 0};  // the text runs to the package end
  Bytes skipPastLastId{EFI_HII_SIBT_SKIP2};
  // "x" takes id 1, so skipping 65535 would put the next string at 65537, beyond what a 16-bit id
  // can hold.
  Put16(skipPastLastId, 0xFFFF);
  Bytes dupUnknown{EFI_HII_SIBT_DUPLICATE};
  Put16(dupUnknown, 7);
  // This block's header alone takes 3 bytes, so a length of 2 cannot be right, and stepping by it
  // would land inside the block.
  Bytes shortExt{EFI_HII_SIBT_EXT1, 0x77, 2};
  Bytes longExt{EFI_HII_SIBT_EXT2, 0x77};
  Put16(longExt, 200);
  Bytes manyStrings{EFI_HII_SIBT_STRINGS_UCS2};
  // Promises three strings where one follows. The case leaves out the end block, so nothing else
  // can pass for the missing two.
  Put16(manyStrings, 3);
  Append(manyStrings, Text(u"a"));
  Bytes badHeader = StringPackage("en-US", {Ucs2(u"x")});
  badHeader[8] = 0xFF;  // StringInfoOffset far past the package
  Bytes unterminatedLanguage = StringPackage("en-US", {Ucs2(u"x")});
  // The fixed header part is 46 bytes and "en-US" takes 5 more, so this index is the NUL, the last
  // byte of the 52-byte header.
  unterminatedLanguage[46 + 5] = 'X';  // the language's NUL, inside HdrSize
  Bytes pathPastPackage = DevicePathBytes();
  pathPastPackage[14] = 0x40;  // the Pci node claims more than the package holds
  Bytes pathWithoutEnd = DevicePathBytes();
  pathWithoutEnd.resize(pathWithoutEnd.size() - 4);
  Bytes list = List({StringPackage("en-US", {Ucs2(u"x")})});
  Bytes trailing(list);
  trailing.insert(trailing.end(), {0, 0, 0, 0});
  // Adds the four extra bytes to the list length too, so they lie inside the list but behind its
  // end package. The low byte is enough, since the list is small and the sum does not carry.
  trailing[16] += 4;
  Bytes longEnd = List({});
  // In a list with no other package the end package starts at byte 20. The list length grows by
  // the same 4 bytes, so the end package's own size is the sole fault.
  longEnd[20] = 8;  // the end package claims 8 bytes
  longEnd.insert(longEnd.end(), {0, 0, 0, 0});
  longEnd[16] += 4;
  Bytes packagePastList = List({StringPackage("en-US", {Ucs2(u"x")})});
  // Raises the first package's length from 58 to 122, while 62 bytes follow the list header.
  packagePastList[20] += 0x40;

  struct Case {
    const char *Name;
    // The member hides the List builder inside Case alone; the calls in the table below still
    // reach the function.
    Bytes List;
    EFI_STATUS Status;
  };
  // Each entry carries one fault. Most expect EFI_INVALID_PARAMETER; the SCSU strings are a
  // standard block kind that the database does not support, which gets a status of its own.
  std::vector<Case> cases = {
      {"string without its NUL", List({StringPackage("en-US", {noTerminator}, false)}),
       EFI_INVALID_PARAMETER},
      {"no end block", List({StringPackage("en-US", {Ucs2(u"x")}, false)}), EFI_INVALID_PARAMETER},
      {"skip past the last id",
       List({StringPackage("en-US", {Ucs2(u"x"), skipPastLastId, Ucs2(u"y")})}),
       EFI_INVALID_PARAMETER},
      {"duplicate of an unknown id", List({StringPackage("en-US", {dupUnknown})}),
       EFI_INVALID_PARAMETER},
      {"extended block shorter than its header", List({StringPackage("en-US", {shortExt})}),
       EFI_INVALID_PARAMETER},
      {"extended block past the package", List({StringPackage("en-US", {longExt})}),
       EFI_INVALID_PARAMETER},
      {"string count past the package", List({StringPackage("en-US", {manyStrings}, false)}),
       EFI_INVALID_PARAMETER},
      {"unknown block type", List({StringPackage("en-US", {Bytes{0x55}})}), EFI_INVALID_PARAMETER},
      {"SCSU strings", List({StringPackage("en-US", {Bytes{EFI_HII_SIBT_STRING_SCSU, 'a', 0}})}),
       EFI_UNSUPPORTED},
      {"blocks past the package", List({badHeader}), EFI_INVALID_PARAMETER},
      {"language without NUL", List({unterminatedLanguage}), EFI_INVALID_PARAMETER},
      {"empty language", List({StringPackage("", {Ucs2(u"x")})}), EFI_INVALID_PARAMETER},
      {"string header cut short", List({Package(EFI_HII_PACKAGE_STRINGS, Bytes(20, 0))}),
       EFI_INVALID_PARAMETER},
      {"device path node past the package",
       List({Package(EFI_HII_PACKAGE_DEVICE_PATH, pathPastPackage)}), EFI_INVALID_PARAMETER},
      {"device path without end", List({Package(EFI_HII_PACKAGE_DEVICE_PATH, pathWithoutEnd)}),
       EFI_INVALID_PARAMETER},
      {"two device paths",
       List({Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes()),
             Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes())}),
       EFI_INVALID_PARAMETER},
      {"GUID package without its GUID", List({Package(EFI_HII_PACKAGE_TYPE_GUID, {1, 2})}),
       EFI_INVALID_PARAMETER},
      {"package of type 0", List({Package(EFI_HII_PACKAGE_TYPE_ALL, {1})}), EFI_INVALID_PARAMETER},
      {"package length below its header", List({Bytes{2, 0, 0, EFI_HII_PACKAGE_FORMS}}),
       EFI_INVALID_PARAMETER},
      {"package past the list", packagePastList, EFI_INVALID_PARAMETER},
      {"bytes after the end package", trailing, EFI_INVALID_PARAMETER},
      {"end package longer than a header", longEnd, EFI_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    EFI_HII_HANDLE handle = nullptr;
    EXPECT_EQ(Register(c.List, &handle), c.Status);
    // The handle must stay null on failure, so a caller cannot mistake a refused list for a
    // registered one.
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_TRUE(ListOf(EFI_HII_PACKAGE_TYPE_ALL).empty());

  EFI_HII_HANDLE handle = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, nullptr, nullptr, &handle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->NewPackageList(Db, Header(kShellList), nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// --- Database --------------------------------------------------------------------------------

TEST_F(HiiProtocolTest, ListsByPackageType) {
  EFI_HII_HANDLE strings = MustRegister(kShellList);
  // A list with three package types must turn up under each of them, and just once in the listing
  // of all types. The four arbitrary bytes of the form package are accepted as they are.
  EFI_HII_HANDLE device =
      MustRegister(List({StringPackage("en-US", {Ucs2(u"x")}),
                         Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes()),
                         Package(EFI_HII_PACKAGE_FORMS, {1, 2, 3, 4})}));
  EFI_HII_HANDLE guid = MustRegister(List({GuidPackage(kOtherGuid)}));
  EXPECT_NE(strings, device);
  EXPECT_NE(device, guid);

  using Handles = std::vector<EFI_HII_HANDLE>;
  // Handles are expected in the order of registration.
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_TYPE_ALL), (Handles{strings, device, guid}));
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_STRINGS), (Handles{strings, device}));
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_DEVICE_PATH), (Handles{device}));
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_FORMS), (Handles{device}));
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_TYPE_GUID, &kOtherGuid), (Handles{guid}));
  // kListGuid names the lists themselves. The filter looks at the GUID inside GUID packages, so it
  // finds nothing.
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_TYPE_GUID, &kListGuid), Handles{});
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_FONTS), Handles{});

  // Room for one handle where two lists match: the call must fail and report the full size needed,
  // not return a part.
  EFI_HII_HANDLE one[1];
  UINTN size = sizeof(one);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, nullptr, &size, one),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 2 * sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, nullptr, nullptr, one),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, nullptr, &size, nullptr),
            EFI_INVALID_PARAMETER);
  // The GUID filter and the package type go together: the GUID type requires one, and another type
  // refuses one.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &size, one),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_STRINGS, &kOtherGuid, &size, one),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiProtocolTest, ExportGivesBackTheRegisteredBytes) {
  const Bytes second = List({Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes()),
                             GuidPackage(kOtherGuid, {9, 8, 7, 6, 5})},
                            kOtherGuid);
  EFI_HII_HANDLE a = MustRegister(kShellList);
  EFI_HII_HANDLE b = MustRegister(second);
  // Equality byte by byte, so header, package order and end package must all survive storage
  // unchanged.
  EXPECT_EQ(Export(a), kShellList);
  EXPECT_EQ(Export(b), second);
  Bytes both(kShellList);
  Append(both, second);
  EXPECT_EQ(Export(nullptr), both);

  // One byte too small. The 0xEE filler proves that a failed export writes nothing, not even the
  // part that would fit.
  Bytes small(kShellList.size() - 1, 0xEE);
  UINTN size = small.size();
  EXPECT_EQ(Db->ExportPackageLists(Db, a, &size,
                                   reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(small.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, kShellList.size());
  EXPECT_EQ(small, Bytes(kShellList.size() - 1, 0xEE));
  size = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, reinterpret_cast<EFI_HII_HANDLE>(&size), &size, nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(Db->ExportPackageLists(Db, a, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer is accepted for the query with size 0, but not with a size that promises room.
  size = 8;
  EXPECT_EQ(Db->ExportPackageLists(Db, a, &size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiProtocolTest, RemoveForgetsTheListAndItsHandle) {
  // The same bytes with the same GUID are registered twice and must give two independent lists:
  // removing the first leaves the second readable.
  EFI_HII_HANDLE first = MustRegister(kShellList);
  EFI_HII_HANDLE second = MustRegister(kShellList);
  ASSERT_EQ(Db->RemovePackageList(Db, first), EFI_SUCCESS);
  EXPECT_EQ(Db->RemovePackageList(Db, first), EFI_NOT_FOUND);
  EXPECT_EQ(Db->RemovePackageList(Db, nullptr), EFI_NOT_FOUND);
  std::u16string text;
  EXPECT_EQ(Lookup(first, 1, &text), EFI_NOT_FOUND);
  EXPECT_EQ(StringOf(second, 1), u"English");
  // A later list never reuses a removed list's handle.
  EFI_HII_HANDLE third = MustRegister(kShellList);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_TYPE_ALL), (std::vector<EFI_HII_HANDLE>{second, third}));
}

TEST_F(HiiProtocolTest, UpdateReplacesPackagesOfTheTypesItCarries) {
  EFI_HII_HANDLE handle =
      MustRegister(List({StringPackage("en-US", {Ucs2(u"old one"), Ucs2(u"old two")}),
                         Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes(0x1F)),
                         GuidPackage(kListGuid, {1}), GuidPackage(kOtherGuid, {2})}));
  // The update carries a list GUID of its own, so the export below can show that the registered
  // list does not take it over.
  const Bytes update =
      List({StringPackage("en-US", {Ucs2(u"new one")}), GuidPackage(kOtherGuid, {3})}, kOtherGuid);
  ASSERT_EQ(Db->UpdatePackageList(Db, handle, Header(update)), EFI_SUCCESS);
  EXPECT_EQ(StringOf(handle, 1), u"new one");
  std::u16string text;
  // The old string package is replaced as a whole and not merged, so id 2 goes with it.
  EXPECT_EQ(Lookup(handle, 2, &text), EFI_NOT_FOUND);
  // The device path and the GUID package of the other GUID stay; the list keeps its GUID.
  Bytes expected = List({Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes(0x1F)),
                         GuidPackage(kListGuid, {1}), StringPackage("en-US", {Ucs2(u"new one")}),
                         GuidPackage(kOtherGuid, {3})});
  EXPECT_EQ(Export(handle), expected);

  // A new device path replaces the old one.
  const Bytes moved = List({Package(EFI_HII_PACKAGE_DEVICE_PATH, DevicePathBytes(0x02))});
  ASSERT_EQ(Db->UpdatePackageList(Db, handle, Header(moved)), EFI_SUCCESS);
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_DEVICE_PATH), std::vector<EFI_HII_HANDLE>{handle});
  Bytes exported = Export(handle);
  Bytes path = DevicePathBytes(0x02);
  EXPECT_NE(std::search(exported.begin(), exported.end(), path.begin(), path.end()),
            exported.end());
  // Both paths have the same length, so an equal total means that the strings and GUID packages
  // were neither dropped nor doubled.
  EXPECT_EQ(exported.size(), expected.size());

  // A malformed update changes nothing.
  Bytes bad = List({StringPackage("en-US", {Ucs2(u"x")}, false)});
  EXPECT_EQ(Db->UpdatePackageList(Db, handle, Header(bad)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(StringOf(handle, 1), u"new one");
  EXPECT_EQ(Db->UpdatePackageList(Db, handle, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->UpdatePackageList(Db, reinterpret_cast<EFI_HII_HANDLE>(&bad), Header(update)),
            EFI_NOT_FOUND);
}

// --- With a machine --------------------------------------------------------------------------

class HiiProtocolMachineTest : public HiiProtocolTest {
 protected:
  // Replaces the base SetUp, so the database is not emptied here. The platform must run before
  // InstallHii can register the protocols with it.
  void SetUp() override {
    host::PlatformStart();
    host::InstallHii();
  }
  void TearDown() override {
    // The lists go while the platform is still up; PlatformStop comes last and must return 0.
    host::hii::ResetHii();
    EXPECT_EQ(host::PlatformStop(), 0u);
  }
};

TEST_F(HiiProtocolMachineTest, InstalledAndLocatable) {
  VOID *db = nullptr;
  VOID *str = nullptr;
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_HII_DATABASE_PROTOCOL_GUID, nullptr, &db),
            EFI_SUCCESS);
  ASSERT_EQ(host::BootServices()->LocateProtocol(&EFI_HII_STRING_PROTOCOL_GUID, nullptr, &str),
            EFI_SUCCESS);
  EXPECT_EQ(db, Db);
  EXPECT_EQ(str, Str);
}

TEST_F(HiiProtocolMachineTest, DriverHandleGivesTheListItsDevicePath) {
  // Static because the installed protocol is a pointer to these bytes, which must stay valid until
  // TearDown has run, after the test body's locals are gone.
  static Bytes path = DevicePathBytes(0x05);
  EFI_HANDLE driver =
      host::InstallProtocols(nullptr, {{&EFI_DEVICE_PATH_PROTOCOL_GUID, path.data()}});
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(Register(kShellList, &handle, driver), EFI_SUCCESS);
  EXPECT_EQ(ListOf(EFI_HII_PACKAGE_DEVICE_PATH), std::vector<EFI_HII_HANDLE>{handle});
  // The path is added as a package behind the strings and before the end package, so the list
  // grows by 26 bytes: 4 of package header and 22 of path.
  Bytes withPath =
      List({StringPackage("en-US", {Ucs2(u"English"), Ucs2(u"Hello, world\r\n"), Ucs2(u"")}),
            Package(EFI_HII_PACKAGE_DEVICE_PATH, path)});
  EXPECT_EQ(Export(handle), withPath);
  EFI_HANDLE owner = nullptr;
  ASSERT_EQ(Db->GetPackageListHandle(Db, handle, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, driver);
  EXPECT_EQ(Db->GetPackageListHandle(Db, nullptr, &owner), EFI_NOT_FOUND);
  EXPECT_EQ(Db->GetPackageListHandle(Db, handle, nullptr), EFI_INVALID_PARAMETER);

  // A driver without a device path adds nothing.
  EFI_HII_HANDLE plain = nullptr;
  // This driver handle carries just an unrelated GUID with a null interface, so there is no path
  // to add and the export must equal the input.
  ASSERT_EQ(Register(kShellList, &plain, host::InstallProtocols(nullptr, {{&kOtherGuid, nullptr}})),
            EFI_SUCCESS);
  EXPECT_EQ(Export(plain), kShellList);
}

}  // namespace
