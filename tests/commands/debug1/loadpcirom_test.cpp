// The walk of an option ROM's image chain over the built test driver and its
// ROM files: names by place in the chain, damaged headers that end the walk
// inside the buffer (each ROM lies in a buffer of exactly its size, so a read
// past it is an AddressSanitizer failure), and images that are skipped.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/debug1/loadpcirom.h"
#include "host/services/decompress.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"
#include "uefi/decompress.h"
#include "uefi/loaded_image.h"

namespace debug1_test {
namespace {

using Bytes = std::vector<UINT8>;

constexpr size_t kPcir = 0x1C;  // where the built ROMs keep the data structure
// The indicator byte of the data structure; its top bit marks the last image of a chain.
constexpr size_t kIndicator = kPcir + 0x15;

// A file that cannot be opened gives an empty vector and no error here; the size checks in SetUp
// catch that.
Bytes ReadApp(const std::string &name) {
  std::ifstream in(std::filesystem::path(SHELL_EFI_APPS_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes the low byte first, as ROM headers store their fields: 0xAA55 becomes 55 AA.
void Put16(Bytes &rom, size_t at, UINT16 value) {
  rom[at] = static_cast<UINT8>(value);
  rom[at + 1] = static_cast<UINT8>(value >> 8);
}

// A ROM image that the chain goes on after.
Bytes NotLast(Bytes rom) {
  rom[kIndicator] = 0;
  return rom;
}

Bytes Join(const Bytes &a, const Bytes &b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class LoadPciRomTest : public commands_test::CoreShellFixture {
 protected:
  void SetUp() override {
    CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Debug1Group, ImageHandle), EFI_SUCCESS);
    // Images are loaded as children of an image, as the shell is one.
    EFI_STATUS status = EFI_SUCCESS;
    Parent = host::LoadImageFile(std::string(SHELL_EFI_APPS_DIR) + "/minimal.efi", u"", &status);
    ASSERT_NE(Parent, nullptr) << status;
    SavedImageHandle = LibImageHandle;
    // The handle the library uses is exchanged for the loaded parent until TearDown.
    LibImageHandle = Parent;
    Plain = ReadApp("test_driver.rom");
    Compressed = ReadApp("test_driver_compressed.rom");
    // The tests write into these ROMs at fixed offsets, so a missing or shortened file must stop
    // here.
    ASSERT_GE(Plain.size(), 512u);
    ASSERT_GE(Compressed.size(), 512u);
  }
  void TearDown() override {
    // Put back before the parent is unloaded, so the library is not left with the handle of an
    // image that is gone.
    LibImageHandle = SavedImageHandle;
    LibBootServices->UnloadImage(Parent);
    (void)CommandGroupUnregister(Debug1Group);
    CoreShellFixture::TearDown();
  }

  // The walk over a copy of Rom in a buffer of exactly its size.
  EFI_STATUS Walk(const Bytes &rom) {
    StdOutText.clear();
    // An empty ROM still gets a buffer of one byte, but the length passed on is 0, so nothing in
    // it may be read.
    std::unique_ptr<UINT8[]> exact(new UINT8[rom.size() + (rom.empty() ? 1 : 0)]);
    if (!rom.empty()) std::memcpy(exact.get(), rom.data(), rom.size());
    return PciRomImagesLoad(exact.get(), rom.size(), u"fs0:\\card.rom");
  }

  // The loaded images other than the parent (the started drivers).
  std::vector<EFI_HANDLE> DriverImages() {
    std::vector<EFI_HANDLE> images;
    UINTN count = 0;
    EFI_HANDLE *handles = nullptr;
    if (EFI_ERROR(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr, &count,
                                                      &handles)))
      return images;
    for (UINTN i = 0; i < count; ++i)
      if (handles[i] != Parent) images.push_back(handles[i]);
    PoolRelease(handles);
    return images;
  }

  // The file name an image was loaded under (its one file-path node).
  static std::u16string ImageName(EFI_HANDLE image) {
    EFI_LOADED_IMAGE_PROTOCOL *loaded = nullptr;
    if (EFI_ERROR(LibBootServices->HandleProtocol(image, &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                                  reinterpret_cast<VOID **>(&loaded))) ||
        loaded->FilePath == nullptr)
      return u"";
    // A device path node begins with a header of 4 bytes; the name follows it as UTF-16 text with
    // a terminating zero.
    return reinterpret_cast<const CHAR16 *>(reinterpret_cast<const UINT8 *>(loaded->FilePath) + 4);
  }

  std::string Out() const { return test_text::Narrow(StdOutText); }

  EFI_HANDLE Parent = nullptr;
  EFI_HANDLE SavedImageHandle = nullptr;
  Bytes Plain, Compressed;
};

// The number in brackets counts images in the chain and not drivers loaded: the first walk loads
// one driver and names it [1]. The second walk adds [0] for the plain ROM and [1] for the
// compressed one, so three names are expected in all.
TEST_F(LoadPciRomTest, NamesEachDriverByItsPlaceInTheChain) {
  Bytes legacy = ReadApp("test_driver_chain.rom");
  ASSERT_EQ(Walk(legacy), EFI_SUCCESS);
  EXPECT_EQ(Out(), "");
  ASSERT_EQ(Walk(Join(NotLast(Plain), Compressed)), EFI_SUCCESS);
  std::vector<std::u16string> names;
  for (EFI_HANDLE image : DriverImages()) names.push_back(ImageName(image));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"fs0:\\card.rom[1]", u"fs0:\\card.rom[0]", u"fs0:\\card.rom[1]"}));
}

struct Damage {
  const char *What;
  // A plain function pointer, so the lambdas in the table cannot capture anything and get both
  // ROMs as arguments.
  Bytes (*Make)(const Bytes &Plain, const Bytes &Compressed);
  EFI_STATUS Result;
  const char *Out;
};

// A walk returns EFI_SUCCESS once a driver has been loaded, even if a later image is damaged, and
// EFI_NOT_FOUND otherwise. The message about a corrupt image belongs to a missing signature; the
// other damaged headers end the walk without a word.
const Damage Damages[] = {
    {"no bytes", [](const Bytes &, const Bytes &) { return Bytes{}; }, EFI_NOT_FOUND, ""},
    {"half a signature", [](const Bytes &, const Bytes &) { return Bytes{0x55}; }, EFI_NOT_FOUND,
     "Error. File 'fs0:\\card.rom' Image 0 is corrupt.\r\n"},
    {"the signature alone", [](const Bytes &p, const Bytes &) { return Bytes(p.begin(), p.begin() + 2); },
     EFI_NOT_FOUND, ""},
    {"the header without its data structure",
     [](const Bytes &p, const Bytes &) { return Bytes(p.begin(), p.begin() + kPcir + 23); }, EFI_NOT_FOUND, ""},
    {"a data-structure offset of 0",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       // Offset 0x18 of the header points to the data structure; 0 would make it the header
       // itself.
       Put16(r, 0x18, 0);
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"a data-structure offset that is no multiple of 4",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       Put16(r, 0x18, kPcir + 2);
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"a data structure that runs past the end",
     [](const Bytes &, const Bytes &) {
       // Its signature and image length lie inside the file, its code type not.
       Bytes r(1024, 0);
       Put16(r, 0, 0xAA55);
       // The structure starts at 1004. Its length field at 1004 + 0x10 = 1020 still fits and says
       // 2 units of 512, which matches the buffer. The code type at 1004 + 0x14 = 1024 is the
       // first byte outside.
       Put16(r, 0x18, 1024 - 20);
       std::memcpy(r.data() + 1024 - 20, "PCIR", 4);
       Put16(r, 1024 - 20 + 0x10, 2);
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"no PCIR signature",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       r[kPcir + 3] = 'X';
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"an image length of 0",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       // A length of 0 would give the walk no way to move on to another image.
       Put16(r, kPcir + 0x10, 0);
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"an image longer than the file",
     [](const Bytes &p, const Bytes &) { return Bytes(p.begin(), p.end() - 1); }, EFI_NOT_FOUND, ""},
    {"an initialised size beyond the image",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       // The initialised size counts units of 512 bytes, so this claims one unit more than the ROM
       // has.
       Put16(r, 2, static_cast<UINT16>(r.size() / 512 + 1));
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"the driver's offset at the initialised size",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       // Offset 0x16 holds where the driver starts. Set equal to the initialised size, it points
       // at the first byte behind the part that counts.
       Put16(r, 0x16, static_cast<UINT16>(r[2] * 512));
       return r;
     },
     EFI_NOT_FOUND, ""},
    {"a second image without a signature",
     [](const Bytes &p, const Bytes &) { return Join(NotLast(p), Bytes(16, 0)); }, EFI_SUCCESS,
     "Error. File 'fs0:\\card.rom' Image 1 is corrupt.\r\n"},
    {"an unknown compression, then a driver",
     [](const Bytes &p, const Bytes &) {
       Bytes first = NotLast(p);
       // A value the loader does not know makes it skip this image only; the intact ROM behind it
       // is still loaded.
       Put16(first, 0x0C, 2);
       return Join(first, p);
     },
     EFI_SUCCESS, ""},
    {"a compressed stream that does not decode, then a driver",
     [](const Bytes &p, const Bytes &c) {
       Bytes first = NotLast(c);
       // The bytes before 0x48 stay, so the headers pass and the failure comes from decoding. The
       // walk then goes on to the second ROM.
       std::memset(first.data() + 0x48, 0xFF, 32);
       return Join(first, p);
     },
     EFI_SUCCESS, ""},
    {"a driver that is no image",
     [](const Bytes &p, const Bytes &) {
       Bytes r = p;
       // Clears the start of the driver but leaves the ROM headers before it, so the chain is
       // accepted and it is the image loader that refuses.
       std::memset(r.data() + 0x40, 0, 64);
       return r;
     },
     EFI_NOT_FOUND, "Error. File 'fs0:\\card.rom' Image 0 unable to load: Load Error.\r\n"},
};

TEST_F(LoadPciRomTest, DamagedChainsEndInsideTheBuffer) {
  for (const Damage &d : Damages) {
    SCOPED_TRACE(d.What);
    EXPECT_EQ(Walk(d.Make(Plain, Compressed)), d.Result);
    EXPECT_EQ(Out(), d.Out);
  }
}

// Without the decompress protocol a compressed driver is passed over without a message, and the
// walk carries on behind it.
TEST_F(LoadPciRomTest, CompressedDriverIsSkippedWithoutADecompressor) {
  UINTN count = 0;
  EFI_HANDLE *handles = nullptr;
  ASSERT_EQ(LibBootServices->LocateHandleBuffer(ByProtocol, &EFI_DECOMPRESS_PROTOCOL_GUID, nullptr, &count, &handles),
            EFI_SUCCESS);
  // With exactly one provider, removing it leaves none that the loader could find instead.
  ASSERT_EQ(count, 1u);
  EFI_HANDLE owner = handles[0];
  PoolRelease(handles);
  ASSERT_EQ(LibBootServices->UninstallProtocolInterface(owner, &EFI_DECOMPRESS_PROTOCOL_GUID,
                                                        host::services::DecompressProtocol()),
            EFI_SUCCESS);
  EXPECT_EQ(Walk(Compressed), EFI_NOT_FOUND);
  EXPECT_EQ(Out(), "");
  ASSERT_EQ(Walk(Join(NotLast(Compressed), Plain)), EFI_SUCCESS);
  std::vector<EFI_HANDLE> images = DriverImages();
  // One image means the compressed driver was not loaded, and the [1] below shows that it still
  // counted as place 0.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(ImageName(images[0]), u"fs0:\\card.rom[1]");
}

}  // namespace
}  // namespace debug1_test
