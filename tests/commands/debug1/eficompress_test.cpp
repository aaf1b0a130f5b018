// eficompress and efidecompress over the real shell core: round trips, the
// output cut to what is written, every message and the firmware without its
// decompress protocol.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/debug1/compress.h"
#include "commands/debug1/debug1.h"
#include "host/services/decompress.h"
#include "support/registry.h"
#include "support/shell_status.h"
#include "tests/commands/core_shell_fixture.h"
#include "tests/common/text.h"
#include "uefi/decompress.h"

namespace {

using test_text::Utf8;

// Equal sizes give equal bytes, so a test can call this again instead of keeping the data. The
// repeated lines compress well, while every 37th byte is replaced by the low byte of i * 7, which
// mixes in binary values: at i = 37, 259 becomes 3. Size 0 gives an empty string.
std::string Sample(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i % 97) + " of the sample\r\n";
  text.resize(size);
  for (size_t i = 0; i < size; i += 37) text[i] = static_cast<char>(i * 7);
  return text;
}

// The signature matches the shell protocol's ReadFile member, so the function can be assigned in
// its place.
EFI_STATUS EFIAPI FailingRead(SHELL_FILE_HANDLE, UINTN *, VOID *) { return EFI_DEVICE_ERROR; }

class EfiCompressTest : public commands_test::CoreShellFixture {
 protected:
  // The base fixture comes up first because registering the group needs its ImageHandle; TearDown
  // undoes the two steps in reverse order.
  void SetUp() override {
    commands_test::CoreShellFixture::SetUp();
    ASSERT_EQ(CommandGroupRegister(Debug1Group, ImageHandle), EFI_SUCCESS);
  }
  void TearDown() override {
    (void)CommandGroupUnregister(Debug1Group);
    commands_test::CoreShellFixture::TearDown();
  }

  // Output is cleared first, so Out() holds the text of the latest run alone and must be read
  // before the next one. The first argument is also the command's name.
  UINT32 Run(std::vector<std::u16string> args) {
    StdOutText.clear();
    SetArgs(args);
    // The preset differs from success, so a command that was not run cannot pass for one that
    // succeeded.
    UINT32 status = 0xFFFFFFFF;
    // A failing command reports through status; the return value of CommandRun must be success
    // even then, including in the runs short of memory.
    EXPECT_EQ(CommandRun(args[0].c_str(), &status, nullptr), EFI_SUCCESS) << "not registered";
    ReleaseShellStrings();
    return status;
  }
  std::string Out() const { return Utf8(StdOutText); }

  // A missing file reads as an empty string, the same as an empty file; use Exists where the
  // difference matters. Binary mode keeps CR LF as stored.
  std::string HostFile(const std::string &name) const {
    std::ifstream in(Folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string &name) const { return std::filesystem::exists(Folder / name); }
};

TEST_F(EfiCompressTest, AFileComesBackThroughTheFirmwareDecompressor) {
  for (size_t size : {size_t(0), size_t(1), size_t(40000)}) {
    SCOPED_TRACE(size);
    const std::string original = Sample(size);
    WriteHostFile("a.bin", original);
    EXPECT_EQ(Run({u"eficompress", u"a.bin", u"b.cmp"}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
    const std::string image = HostFile("b.cmp");
    // The 16 spare bytes cover the smallest images: for sizes 0 and 1 the bound is 16, the 8-byte
    // header plus at most 8 bytes of stream. For 40000 it is 20016.
    EXPECT_LE(image.size(), size / 2 + 16);
    EXPECT_EQ(Run({u"efidecompress", u"b.cmp", u"c.bin"}), SHELL_SUCCESS);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(HostFile("c.bin"), original);
  }
}

TEST_F(EfiCompressTest, AnEmptyFileGivesTheEmptyImage) {
  WriteHostFile("empty", "");
  EXPECT_EQ(Run({u"eficompress", u"empty", u"out"}), SHELL_SUCCESS);
  // The header holds two little-endian 32-bit sizes, compressed 8 and original 0, and 8 zero bytes
  // of stream follow. The explicit length of 16 is needed because the literal is full of zero
  // bytes.
  EXPECT_EQ(HostFile("out"), std::string("\x08\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST_F(EfiCompressTest, ALongerOutputFileIsCutToWhatIsWritten) {
  WriteHostFile("a.bin", Sample(5000));
  WriteHostFile("b.cmp", std::string(100000, 'x'));
  WriteHostFile("c.bin", std::string(100000, 'y'));
  EXPECT_EQ(Run({u"eficompress", u"a.bin", u"b.cmp"}), SHELL_SUCCESS);
  EXPECT_LT(HostFile("b.cmp").size(), 5000u);
  EXPECT_EQ(Run({u"efidecompress", u"b.cmp", u"c.bin"}), SHELL_SUCCESS);
  EXPECT_EQ(HostFile("c.bin"), Sample(5000));
  // In place: the whole input is read before the output is written.
  EXPECT_EQ(Run({u"eficompress", u"c.bin", u"c.bin"}), SHELL_SUCCESS);
  // The same 5000 bytes gave b.cmp, so this also requires compression to be repeatable.
  EXPECT_EQ(HostFile("c.bin"), HostFile("b.cmp"));
}

TEST_F(EfiCompressTest, ArgumentAndFileProblemsAreReported) {
  // At 4 bytes this is valid input for eficompress but shorter than the 8-byte header
  // efidecompress needs, so it serves both kinds of case.
  WriteHostFile("a.bin", "data");
  // A header that claims more than the file holds; one whose stream is no block.
  WriteHostFile("short.cmp", std::string("\x40\0\0\0\x10\0\0\0", 8));
  // The sizes agree here, 8 bytes of header plus the 4 claimed, so the refusal has to come from
  // decoding the stream.
  WriteHostFile("junk.cmp", std::string("\x04\0\0\0\x10\0\0\0\xFF\xFF\xFF\xFF", 12));
  WriteHostFile("tiny.cmp", "abc");
  // As an input the directory counts as a file not found; as an output it is an invalid parameter.
  std::filesystem::create_directories(Folder / "sub");
  struct Case {
    std::vector<std::u16string> Args;
    UINT32 Status;
    std::string Message;
    const char *Untouched;  // a name that must not appear
  } cases[] = {
      {{u"eficompress"}, SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n", nullptr},
      {{u"efidecompress", u"a.bin"}, SHELL_INVALID_PARAMETER, "Error. Too few arguments specified.\r\n", nullptr},
      {{u"eficompress", u"a.bin", u"b", u"c"}, SHELL_INVALID_PARAMETER, "Error. Too many arguments specified.\r\n",
       "b"},
      {{u"eficompress", u"-x", u"a.bin", u"b"}, SHELL_INVALID_PARAMETER,
       "Error. The argument '-x' is incorrect.\r\n", "b"},
      {{u"eficompress", u"missing", u"out"}, SHELL_NOT_FOUND, "Error. The file 'missing' could not be found.\r\n",
       "out"},
      {{u"efidecompress", u"sub", u"out"}, SHELL_NOT_FOUND, "Error. The file 'sub' could not be found.\r\n", "out"},
      {{u"eficompress", u"a.bin", u"fs0:\\"}, SHELL_INVALID_PARAMETER,
       "Error. Directories are not permitted (fs0:\\).\r\n", nullptr},
      {{u"eficompress", u"a.bin", u"sub"}, SHELL_INVALID_PARAMETER, "Error. Directories are not permitted (sub).\r\n",
       nullptr},
      {{u"eficompress", u"a.bin", u"nodir\\out"}, SHELL_NOT_FOUND,
       "Error. Unable to open file on 'nodir\\out' with: Not Found.\r\n", nullptr},
      {{u"efidecompress", u"a.bin", u"out1"}, SHELL_DEVICE_ERROR, "Unable to decompress: Invalid Parameter.\r\n",
       nullptr},
      {{u"efidecompress", u"short.cmp", u"out2"}, SHELL_DEVICE_ERROR, "Unable to decompress: Invalid Parameter.\r\n",
       nullptr},
      {{u"efidecompress", u"junk.cmp", u"out3"}, SHELL_DEVICE_ERROR, "Unable to decompress: Invalid Parameter.\r\n",
       nullptr},
      {{u"efidecompress", u"tiny.cmp", u"out4"}, SHELL_DEVICE_ERROR, "Unable to decompress: Invalid Parameter.\r\n",
       nullptr},
  };
  // The cases share one folder and run in order, so a case that created "b" or "out" would break
  // the absence checks of later ones. Give a new case that may create its output a name of its
  // own.
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.Args.back()));
    EXPECT_EQ(Run(c.Args), c.Status);
    EXPECT_EQ(Out(), c.Message);
    if (c.Untouched != nullptr) EXPECT_FALSE(Exists(c.Untouched));
  }
  EXPECT_EQ(HostFile("a.bin"), "data");
}

TEST_F(EfiCompressTest, WithoutTheDecompressProtocolTheCommandFails) {
  // The image is made while the protocol is still installed, so the later failure cannot come from
  // bad input.
  WriteHostFile("a.bin", Sample(100));
  EXPECT_EQ(Run({u"eficompress", u"a.bin", u"b.cmp"}), SHELL_SUCCESS);
  EFI_HANDLE handles[4];
  // LocateHandle takes this size in bytes, not in handles, and would return an error if more than
  // four handles carried the protocol.
  UINTN size = sizeof handles;
  ASSERT_EQ(host::BootServices()->LocateHandle(ByProtocol, &EFI_DECOMPRESS_PROTOCOL_GUID, nullptr, &size, handles),
            EFI_SUCCESS);
  // The interface pointer must be the one installed on the handle, or the uninstall is refused.
  ASSERT_EQ(host::BootServices()->UninstallProtocolInterface(handles[0], &EFI_DECOMPRESS_PROTOCOL_GUID,
                                                             host::services::DecompressProtocol()),
            EFI_SUCCESS);
  // The exit status is the general device error; the actual reason, Not Found, appears just in the
  // message.
  EXPECT_EQ(Run({u"efidecompress", u"b.cmp", u"c.bin"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Unable to decompress: Not Found.\r\n");
  EXPECT_EQ(HostFile("c.bin"), "");
}

TEST_F(EfiCompressTest, ReadAndWriteFailuresAreReported) {
  WriteHostFile("a.bin", Sample(3000));
  WriteHostFile("b.cmp", "old contents");
  Faults.WriteResult = EFI_VOLUME_FULL;
  // With 0 the very first write fails. The old contents must survive, so the output may not be cut
  // before a write has succeeded.
  Faults.WritesBeforeFailure = 0;
  EXPECT_EQ(Run({u"eficompress", u"a.bin", u"b.cmp"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Error. Unable to write to file b.cmp: Volume Full.\r\n");
  EXPECT_EQ(HostFile("b.cmp"), "old contents");
  // Writes work again from here, which leaves the read as the one step that fails in the second
  // half.
  Faults.WriteResult = EFI_SUCCESS;

  Shell().ReadFile = FailingRead;
  Rebind();
  EXPECT_EQ(Run({u"eficompress", u"a.bin", u"b.cmp"}), SHELL_DEVICE_ERROR);
  EXPECT_EQ(Out(), "Error. Unable to read from a.bin: Device Error.\r\n");
  EXPECT_EQ(HostFile("b.cmp"), "old contents");
}

// Every allocation of a run made to fail in turn: each run fails with a
// status or succeeds with the right file, and leaves nothing behind.
TEST_F(EfiCompressTest, ShortageOfMemoryIsNeverSuccessWithWrongData) {
  const std::string original = Sample(20000);
  WriteHostFile("a.bin", original);
  ASSERT_EQ(Run({u"eficompress", u"a.bin", u"good.cmp"}), SHELL_SUCCESS);
  const std::string image = HostFile("good.cmp");
  for (const bool compress : {true, false}) {
    // The loop has no upper limit and ends once n exceeds the number of allocations a run makes.
    // If an undisturbed run makes 5, then n = 6 is never reached, 5 < 6 holds, and that run must
    // succeed.
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(n) + (compress ? " eficompress" : " efidecompress"));
      // Without this, a correct file left by an earlier round could hide a run that reports
      // success but writes nothing.
      std::filesystem::remove(Folder / "out");
      // The counter keeps running across commands, so the difference from this value gives the
      // allocations of one run.
      const unsigned before = host::AllocationCount();
      host::FailAllocationAfter(n);
      UINT32 status = compress ? Run({u"eficompress", u"a.bin", u"out"}) : Run({u"efidecompress", u"good.cmp", u"out"});
      // The failure is switched off before the checks, so that nothing after the run is affected
      // by it.
      host::FailAllocationAfter(0);
      const bool reachedEnd = host::AllocationCount() - before < n;
      // Success is accepted even when an allocation failed, provided the file is complete and
      // right; an error status makes no demand on the file.
      if (status == SHELL_SUCCESS) EXPECT_EQ(HostFile("out"), compress ? image : original);
      if (reachedEnd) {
        EXPECT_EQ(status, SHELL_SUCCESS) << "no allocation failed";
        break;
      }
    }
  }
}

}  // namespace
