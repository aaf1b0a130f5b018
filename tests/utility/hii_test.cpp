// Language matching, string-package registration and string lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/hii/hii.h"
#include "strings/level2_strings.h"
#include "tests/common/text.h"
#include "tests/utility/library_fixture.h"
#include "uefi/uefi.h"
#include "utility/hii.h"
#include "utility/language.h"
#include "utility/pool.h"

namespace {

// TearDown of the base fails a test that leaves pool memory behind, so matched strings must be
// released before the test ends.
class LanguageTest : public LibraryFixture {};

using test_text::TakeAsciiOrNone;

// A wanted language that begins no supported entry loses its last '-' part and is tried again; the
// whole supported entry is returned. "en-GB" begins nothing in "en-US;fr-FR", is cut to "en", and
// that begins "en-US".
TEST_F(LanguageTest, Rfc4646ListsMatchByPrefixAndCutSuffixes) {
  struct Case {
    const char *Supported, *Wanted, *Expected;
  } const cases[] = {
      {"en-US;fr-FR", "en-GB", "en-US"},  // cut to en
      {"en-US;fr-FR", "fr", "fr-FR"},
      {"en-US;fr-FR", "de", "<none>"},
      {"en-US;fr-FR", "fr-FR", "fr-FR"},
      {"en-US;fr-FR", "fr-FR-x-private", "fr-FR"},
      {"en-GB;en-US", "en-US;fr-FR", "en-US"},  // only the first entry of a wanted list counts
      {";;fr-FR;", "fr-FR", "fr-FR"},           // empty entries are skipped
      {"eng;en-US", "en", "eng"},               // the first entry that begins with it
      {"en-US", "", "<none>"},
      {"en", "en-US", "en"},
      {"", "en", "<none>"},
  };
  // FALSE selects the semicolon-separated form. The wanted languages are variadic, so the closing
  // nullptr is what ends them.
  for (const Case &c : cases)
    EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch(c.Supported, FALSE, c.Wanted, nullptr)), c.Expected)
        << c.Supported << " / " << c.Wanted;
}

// TRUE selects codes packed without separators, so in "engfra" they start at offsets 0 and 3. At
// most three letters of the wanted language count: "francais" is compared as "fra", while "fr"
// matches as a prefix.
TEST_F(LanguageTest, Iso639RunsMatchOnThreeLetters) {
  struct Case {
    const char *Supported, *Wanted, *Expected;
  } const cases[] = {
      {"engfra", "fra", "fra"},
      {"engfra", "fr", "fra"},
      {"engfra", "francais", "fra"},
      {"engfra", "deu", "<none>"},
      {"engfr", "fr", "fr"},  // a short last code ends at the terminator
      {"engfra", "", "<none>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch(c.Supported, TRUE, c.Wanted, nullptr)), c.Expected)
        << c.Supported << " / " << c.Wanted;
}

TEST_F(LanguageTest, TheFirstWantedLanguageThatMatchesDecides) {
  // "de" matches nothing, "fr-CA" is cut to "fr" and finds "fr-FR", so "en" is not reached
  // although "en-US" stands first in the supported list.
  EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch("en-US;fr-FR", FALSE, "de", "fr-CA", "en", nullptr)), "fr-FR");
  EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch("en-US;fr-FR", FALSE, "", "de", nullptr)), "<none>");
  EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch("en-US;fr-FR", FALSE, nullptr)), "<none>");
  // "en" would match here, so the null result comes from the failed allocation of the returned
  // string. This stays last so that the checks above still get memory.
  host::FailAllocationAfter(1);
  EXPECT_EQ(TakeAsciiOrNone(LanguageBestMatch("en-US", FALSE, "en", nullptr)), "<none>");
}

// --- Packages ----------------------------------------------------------------

constexpr EFI_GUID ListGuid = {0x5a5a5a5a, 0x0102, 0x0304, {1, 2, 3, 4, 5, 6, 7, 8}};

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void Put32(std::vector<UINT8> &out, UINT32 v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<UINT8>(v >> (8 * i)));
}

// A prefixed string package in Language with the strings numbered from 1, as
// the string tool lays them out.
std::vector<UINT8> StringPackage(const std::string &language, const std::vector<std::u16string> &strings) {
  // Everything but the outer length prefix; the sizes and offsets stored inside count from the
  // start of this vector.
  std::vector<UINT8> body;
  // 46 is 4 bytes of package header, two 4-byte fields, the 32-byte window and the 2-byte name id.
  // The language and its terminator follow, so "en-US" gives 46 + 5 + 1 = 52.
  const UINT32 hdrSize = 46 + static_cast<UINT32>(language.size()) + 1;
  Put32(body, 0);  // package header, filled in below
  Put32(body, hdrSize);
  // The offset of the string blocks equals the header size because they start right behind the
  // header.
  Put32(body, hdrSize);
  body.resize(body.size() + 32);  // language window
  // A 16-bit id, low byte first. It makes the first entry of strings the language's own name.
  body.push_back(1);              // language name: string 1
  body.push_back(0);
  body.insert(body.end(), language.begin(), language.end());
  body.push_back(0);
  for (const auto &s : strings) {
    // Blocks carry no id; a string's position gives it. In {u"english", u"Hello"} the greeting is
    // therefore id 2.
    body.push_back(EFI_HII_SIBT_STRING_UCS2);
    for (char16_t c : s) {
      body.push_back(static_cast<UINT8>(c));
      body.push_back(static_cast<UINT8>(c >> 8));
    }
    body.push_back(0);
    body.push_back(0);
  }
  body.push_back(EFI_HII_SIBT_END);
  // Length in the low 24 bits and type in the top 8. It can be written only now that the body is
  // complete: for "en-US" with u"english" that is 52 + 17 + 1 = 70 bytes.
  const UINT32 header = static_cast<UINT32>(body.size()) | (UINT32{EFI_HII_PACKAGE_STRINGS} << 24);
  std::memcpy(body.data(), &header, 4);
  std::vector<UINT8> prefixed;
  // The prefix counts its own four bytes, so a 70-byte body is announced as 74.
  Put32(prefixed, static_cast<UINT32>(body.size()) + 4);
  prefixed.insert(prefixed.end(), body.begin(), body.end());
  return prefixed;
}

using test_text::TakeTextOrNone;

class HiiPackageTest : public LibraryFixture {
 protected:
  // The base SetUp has already run the constructors, but before the HII protocols existed, which
  // leaves their globals null. They must run again after InstallHii.
  void SetUp() override {
    LibraryFixture::SetUp();
    host::InstallHii();
    RunConstructors();
  }

  // A null value is written with size 0, which deletes the variable; finding none to delete is
  // then accepted too. Other values are stored with their terminator.
  void SetPlatformLang(const char *value) {
    EFI_STATUS status = host::RuntimeServices()->SetVariable(
        u"PlatformLang", &EFI_GLOBAL_VARIABLE,
        EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
        value != nullptr ? std::strlen(value) + 1 : 0, value);
    ASSERT_TRUE(status == EFI_SUCCESS || (value == nullptr && status == EFI_NOT_FOUND));
  }
};

TEST_F(HiiPackageTest, GeneratedPackageIsFoundInItsOwnLanguage) {
  // With the variable gone, a lookup without a language can only fall back to the package's own.
  SetPlatformLang(nullptr);
  EFI_HII_HANDLE handle = HiiPackageListRegister(&ListGuid, nullptr, Level2StringPackageData, nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(TakeAsciiOrNone(HiiPackageLanguages(handle)), "en-US");
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, nullptr)), u"english");
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, "de-DE")), u"english");
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, "en")), u"english");
  // A platform language the package does not offer falls back to its own.
  SetPlatformLang("fr-FR");
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, nullptr)), u"english");
  SetPlatformLang("en-GB");
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, "de")), u"english");
  // An id past the package's last string.
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2StringCount + 1, nullptr)), u"<none>");
  // The handle is used once more below to show that a lookup after unregistering gives null.
  EXPECT_EQ(HiiPackageListUnregister(handle), EFI_SUCCESS);
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, Level2Strings::STR_LANGUAGE_NAME, nullptr)), u"<none>");
}

// Both packages share one handle and the same ids, so the text returned tells which language was
// chosen. For "de-DE" with platform "fr-CA", the request fails even when cut to "de"; "fr-CA" cut
// to "fr" then selects the French package, whose string 2 is "Bonjour".
TEST_F(HiiPackageTest, LanguageComesFromTheCallerThenPlatformLangThenThePackage) {
  const auto french = StringPackage("fr-FR", {u"francais", u"Bonjour"});
  const auto english = StringPackage("en-US", {u"english", u"Hello"});
  struct Case {
    const char *Requested;
    const char *PlatformLang;  // nullptr: no such variable
    const char16_t *Expected;
  } const cases[] = {
      {nullptr, nullptr, u"Hello"},   // the package's first language
      {"fr-FR", nullptr, u"Bonjour"},
      {"fr", "en-US", u"Bonjour"},    // the caller wins over the platform
      {nullptr, "fr-FR", u"Bonjour"},
      {"de-DE", "fr-CA", u"Bonjour"}, // platform language cut to fr
      {"de-DE", "it-IT", u"Hello"},
      {nullptr, "", u"Hello"},
  };
  // The order matters: English comes first, so it is the fallback and leads the language list
  // checked below.
  EFI_HII_HANDLE handle = HiiPackageListRegister(&ListGuid, nullptr, english.data(), french.data(), nullptr);
  ASSERT_NE(handle, nullptr);
  const std::string languages = TakeAsciiOrNone(HiiPackageLanguages(handle));
  EXPECT_TRUE(languages == "en-US;fr-FR") << languages;
  for (const Case &c : cases) {
    // Each row sets or deletes the variable itself, so no row depends on the one before.
    SetPlatformLang(c.PlatformLang);
    EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, 2, c.Requested)), c.Expected)
        << (c.Requested ? c.Requested : "NULL") << " / " << (c.PlatformLang ? c.PlatformLang : "none");
  }
  EXPECT_EQ(HiiPackageListUnregister(handle), EFI_SUCCESS);
}

TEST_F(HiiPackageTest, PlatformLangWithoutTerminatorIsReadSafely) {
  // Size 5 covers just the letters of "fr-FR", so the stored value has no zero at its end.
  EXPECT_EQ(host::RuntimeServices()->SetVariable(u"PlatformLang", &EFI_GLOBAL_VARIABLE,
                                                 EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 5,
                                                 "fr-FR"),
            EFI_SUCCESS);
  const auto french = StringPackage("fr-FR", {u"francais"});
  const auto english = StringPackage("en-US", {u"english"});
  // French is registered second: u"francais" can only be reached through the variable, as the
  // fallback would give u"english".
  EFI_HII_HANDLE handle = HiiPackageListRegister(&ListGuid, nullptr, english.data(), french.data(), nullptr);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(TakeTextOrNone(HiiStringLookup(handle, 1, nullptr)), u"francais");
  EXPECT_EQ(HiiPackageListUnregister(handle), EFI_SUCCESS);
}

TEST_F(HiiPackageTest, NothingToRegisterGivesNull) {
  // A prefix of 4 covers only itself, leaving no package bytes.
  const UINT8 emptyPackage[] = {4, 0, 0, 0};
  // A length of 2 is less than the prefix itself. Registration gives null even though a good
  // package follows in the list.
  const UINT8 brokenPrefix[] = {2, 0, 0, 0, 0xAA, 0xBB};
  EXPECT_EQ(HiiPackageListRegister(&ListGuid, nullptr, nullptr), nullptr);
  EXPECT_EQ(HiiPackageListRegister(&ListGuid, nullptr, emptyPackage, nullptr), nullptr);
  EXPECT_EQ(HiiPackageListRegister(&ListGuid, nullptr, brokenPrefix, Level2StringPackageData, nullptr), nullptr);
  // The same package registers in other tests, so null here is due to the failed allocation.
  host::FailAllocationAfter(1);
  EXPECT_EQ(HiiPackageListRegister(&ListGuid, nullptr, Level2StringPackageData, nullptr), nullptr);
}

TEST_F(HiiPackageTest, RegisteredListCarriesGuidPackagesAndEndPackage) {
  // An odd address: the prefix is read unaligned.
  std::vector<UINT8> shifted(1, 0xEE);
  const auto english = StringPackage("en-US", {u"english"});
  shifted.insert(shifted.end(), english.begin(), english.end());
  EFI_HII_HANDLE handle = HiiPackageListRegister(&ListGuid, nullptr, shifted.data() + 1, nullptr);
  ASSERT_NE(handle, nullptr);
  UINTN size = 0;
  // Asking with size 0 makes the call fail but reports the size needed for the real export.
  ASSERT_EQ(LibHiiDatabase->ExportPackageLists(LibHiiDatabase, handle, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<UINT8> exported(size);
  ASSERT_EQ(LibHiiDatabase->ExportPackageLists(LibHiiDatabase, handle, &size,
                                               reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(exported.data())),
            EFI_SUCCESS);
  // The list header is 16 bytes of GUID and 4 of length. The package follows without its 4-byte
  // prefix, then a 4-byte end package: 20 + 70 + 4 = 94.
  ASSERT_EQ(exported.size(), 20 + (english.size() - 4) + 4);
  EXPECT_EQ(std::memcmp(exported.data(), &ListGuid, 16), 0);
  UINT32 length;
  std::memcpy(&length, exported.data() + 16, 4);
  EXPECT_EQ(length, exported.size());
  EXPECT_EQ(std::vector<UINT8>(exported.begin() + 20, exported.end() - 4),
            std::vector<UINT8>(english.begin() + 4, english.end()));
  // An end package is only a header: length 4 in the low 24 bits, type 0xDF in the top byte.
  EXPECT_EQ(std::vector<UINT8>(exported.end() - 4, exported.end()), (std::vector<UINT8>{4, 0, 0, 0xDF}));
  EXPECT_EQ(HiiPackageListUnregister(handle), EFI_SUCCESS);
}

// Unlike HiiPackageTest this never calls InstallHii, so the constructors leave the HII globals
// null.
class HiiAbsentTest : public LibraryFixture {};

TEST_F(HiiAbsentTest, WithoutHiiProtocolsEverythingIsNull) {
  // Not a real object: the calls must give up on the missing protocols before they use the handle.
  EFI_HII_HANDLE fake = reinterpret_cast<EFI_HII_HANDLE>(0x1000);
  EXPECT_EQ(HiiPackageListRegister(&ListGuid, nullptr, Level2StringPackageData, nullptr), nullptr);
  EXPECT_EQ(HiiPackageListUnregister(fake), EFI_UNSUPPORTED);
  EXPECT_EQ(HiiPackageLanguages(fake), nullptr);
  EXPECT_EQ(HiiStringLookup(fake, 1, "en-US"), nullptr);
}

}  // namespace
