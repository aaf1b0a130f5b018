// The console, NUL, variable, memory and converting file objects.

#include "core/file_objects.h"

#include "core/protocol_file.h"
#include "core/protocol_map.h"
#include "tests/core/file_fixture.h"

namespace core_file_test {
namespace {

using FileObjects = FileFixture;

// These objects exist without a create call, and the loop below holds all four to the same
// answers. Members whose result depends on the object are checked after the loop instead.
const std::vector<EFI_FILE_PROTOCOL *> StaticObjects = {&ConsoleInFile, &ConsoleOutFile, &ConsoleErrFile,
                                                        &NullDeviceFile};

TEST_F(FileObjects, StaticObjectsShareTheirTrivialMembers) {
  for (EFI_FILE_PROTOCOL *file : StaticObjects) {
    EXPECT_EQ(file->Revision, 0x10000u);
    EFI_FILE_PROTOCOL *opened = nullptr;
    EXPECT_EQ(file->Open(file, &opened, u"x", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
    UINT64 position = 7;
    EXPECT_EQ(file->GetPosition(file, &position), EFI_UNSUPPORTED);
    EXPECT_EQ(file->SetPosition(file, 0), EFI_UNSUPPORTED);
    UINTN size = 0;
    // Asking with size zero and no buffer is the usual way to learn the needed size. These objects
    // answer EFI_UNSUPPORTED rather than EFI_BUFFER_TOO_SMALL, so a caller cannot size a buffer
    // this way.
    EXPECT_EQ(file->GetInfo(file, &EFI_FILE_INFO_ID, &size, nullptr), EFI_UNSUPPORTED);
    EXPECT_EQ(file->Flush(file), EFI_SUCCESS);
    // Delete and Close only report success. Neither may free or change the object, because the
    // same object is closed again just below and used after the loop.
    EXPECT_EQ(file->Delete(file), EFI_SUCCESS);
    EXPECT_EQ(file->Close(file), EFI_SUCCESS);
    // Closed through the shell, it stays usable.
    EXPECT_EQ(ShellCloseFile(file), EFI_SUCCESS);
  }
  UINTN size = 100;
  // Success with the size set from 100 to 0 is how a read reports end of file. Nothing is copied,
  // so the buffer may be null.
  EXPECT_EQ(NullDeviceFile.Read(&NullDeviceFile, &size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(size, 0u);
  size = 6;
  // The size stays at 6, the three characters given, so the caller sees a complete write although
  // the data goes nowhere.
  EXPECT_EQ(NullDeviceFile.Write(&NullDeviceFile, &size, u"abc"), EFI_SUCCESS);
  EXPECT_EQ(size, 6u);
  CHAR16 buffer[4] = {};
  size = sizeof(buffer);
  EXPECT_EQ(ConsoleOutFile.Read(&ConsoleOutFile, &size, buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(ConsoleErrFile.Read(&ConsoleErrFile, &size, buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(ConsoleInFile.Write(&ConsoleInFile, &size, u"x"), EFI_UNSUPPORTED);
}

TEST_F(FileObjects, ConsoleWritesGoToTheTablesStreamsAndStopAtTheBufferSize) {
  // No terminator inside the given size: only those characters are printed.
  const CHAR16 text[] = u"abcdef";
  // Sizes are in bytes, not characters: 3 * 2 = 6 bytes cover "abc" and leave "def" unprinted.
  UINTN size = 3 * sizeof(CHAR16);
  EXPECT_EQ(ConsoleOutFile.Write(&ConsoleOutFile, &size, text), EFI_SUCCESS);
  EXPECT_EQ(Out.Text, u"abc");
  EXPECT_EQ(size, 3 * sizeof(CHAR16));
  // A terminator inside ends the text.
  const CHAR16 shortText[40] = u"xy";
  // The size covers all 40 characters, 80 bytes, but the 38 zeros after "xy" must not reach the
  // stream.
  size = sizeof(shortText);
  EXPECT_EQ(ConsoleErrFile.Write(&ConsoleErrFile, &size, shortText), EFI_SUCCESS);
  EXPECT_EQ(Err.Text, u"xy");
  // Long text arrives whole.
  std::u16string longText(1000, u'q');
  // 1000 characters make 2000 bytes. The terminator is not counted, so the size alone has to mark
  // the end.
  size = longText.size() * sizeof(CHAR16);
  Out.Text.clear();
  EXPECT_EQ(ConsoleOutFile.Write(&ConsoleOutFile, &size, longText.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Out.Text, longText);

  // This option silences standard output only: its write is refused with EFI_UNSUPPORTED, while
  // the error stream still accepts text.
  ShellCoreState.Options = SHELL_OPT_NOCONSOLEOUT;
  Out.Text.clear();
  size = sizeof(CHAR16);
  EXPECT_EQ(ConsoleOutFile.Write(&ConsoleOutFile, &size, u"z"), EFI_UNSUPPORTED);
  EXPECT_EQ(ConsoleErrFile.Write(&ConsoleErrFile, &size, u"z"), EFI_SUCCESS);
  EXPECT_EQ(Out.Text, u"");
}

// --- Variable files ----------------------------------------------------------

UINTN Write(SHELL_FILE_HANDLE file, const std::u16string &text) {
  // The size is in bytes and leaves out the terminator. The value returned is the size as the call
  // left it, so a caller can check the count: "ab" gives 4.
  UINTN size = text.size() * sizeof(CHAR16);
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, text.data()), EFI_SUCCESS);
  return size;
}

TEST_F(FileObjects, VariableFileAppendsToANewVolatileVariable) {
  SHELL_FILE_HANDLE file = VariableFileCreate(u"out");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Write(file, u"ab"), 4u);
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  ASSERT_TRUE(ReadVariable(u"out", &data, &attributes));
  // The first write stores just the four bytes given, without a terminator. The second append
  // leaves "abcd" plus a terminator, 10 bytes, so the stored size is not the 8 bytes written.
  EXPECT_EQ(data, Utf16Bytes(u"ab"));
  Write(file, u"cd");
  ASSERT_TRUE(ReadVariable(u"out", &data, &attributes));
  EXPECT_EQ(data, Utf16Bytes(std::u16string(u"abcd") + u'\0'));
  EXPECT_EQ(attributes, ShellVariableVolatileAttributes);

  // Read gives the whole value every time.
  for (int round = 0; round < 2; ++round) {
    CHAR16 buffer[16] = {};
    UINTN size = sizeof(buffer);
    // The object keeps no read position, so the second round gets the same 10 bytes as the first.
    // A loop that reads until the size becomes zero would not end on this object.
    EXPECT_EQ(AsFile(file)->Read(AsFile(file), &size, buffer), EFI_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::u16string(buffer), u"abcd");
  }
  UINTN small = 2;
  CHAR16 one[1];
  // Two bytes cannot hold the value. The call fails without a partial read and puts the needed
  // size, 10, in the size argument.
  EXPECT_EQ(AsFile(file)->Read(AsFile(file), &small, one), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, 10u);
  // Close ends the object but leaves the variable in place, unlike Delete, which removes both.
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
  EXPECT_TRUE(ReadVariable(u"out", &data, &attributes));
}

TEST_F(FileObjects, VariableFileAppendToAPersistentVariableStaysVisible) {
  // The stored value already ends in a terminator. The append has to go in front of it: "ab",
  // zero, "cd" would read as just "ab" to code that stops at the first zero.
  StoreVariable(u"keep", Utf16Bytes(std::u16string(u"ab") + u'\0'), ShellVariableNonVolatileAttributes);
  SHELL_FILE_HANDLE file = VariableFileCreate(u"keep");
  ASSERT_NE(file, nullptr);
  Write(file, u"cd");
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  ASSERT_TRUE(ReadVariable(u"keep", &data, &attributes));
  EXPECT_EQ(data, Utf16Bytes(std::u16string(u"abcd") + u'\0'));
  // The append must write back with the attributes the variable already had, or a persistent
  // variable would turn volatile.
  EXPECT_EQ(attributes, ShellVariableNonVolatileAttributes);
  // The form was fixed at creation, however the variable changes later.
  EXPECT_EQ(AsFile(file)->Delete(AsFile(file)), EFI_SUCCESS);
  EXPECT_FALSE(ReadVariable(u"keep", &data, &attributes));
}

TEST_F(FileObjects, VariableFileWhoseDeleteIsRefusedSaysSo) {
  StoreVariable(u"kept", Utf16Bytes(std::u16string(u"ab") + u'\0'), ShellVariableVolatileAttributes);
  SHELL_FILE_HANDLE file = VariableFileCreate(u"kept");
  ASSERT_NE(file, nullptr);
  {
    // UEFI deletes a variable by writing it with size zero, so refusing writes also makes the
    // delete fail. The refusal lasts until this block ends. EFI_WARN_DELETE_FAILURE is a warning,
    // so EFI_ERROR does not catch it.
    VariableWriteRefusal refusal(u"kept");
    // The object ends all the same (the leak check proves it); the caller hears the variable stayed.
    EXPECT_EQ(AsFile(file)->Delete(AsFile(file)), EFI_WARN_DELETE_FAILURE);
  }
  std::vector<UINT8> data;
  UINT32 attributes = 0;
  EXPECT_TRUE(ReadVariable(u"kept", &data, &attributes));
}

TEST_F(FileObjects, VariableFileOfAMissingVariable) {
  EXPECT_EQ(VariableFileCreate(nullptr), nullptr);
  // A missing variable is no reason for creation to fail. Its absence shows at the first read, as
  // EFI_NOT_FOUND.
  SHELL_FILE_HANDLE file = VariableFileCreate(u"none");
  ASSERT_NE(file, nullptr);
  CHAR16 buffer[4];
  UINTN size = sizeof(buffer);
  EXPECT_EQ(AsFile(file)->Read(AsFile(file), &size, buffer), EFI_NOT_FOUND);
  // The position pointer is null here, so the refusal has to come before any store through it.
  EXPECT_EQ(AsFile(file)->GetPosition(AsFile(file), nullptr), EFI_UNSUPPORTED);
  // Deleting a variable that is not there still ends the object.
  EXPECT_EQ(AsFile(file)->Delete(AsFile(file)), EFI_SUCCESS);
}

// --- Memory files -------------------------------------------------------------

UINT64 Allocated(SHELL_FILE_HANDLE file) {
  // EFI_FILE_INFO ends in a file name of varying length, so one structure may be too small. The
  // spare elements give the name room.
  EFI_FILE_INFO info[4] = {};
  UINTN size = sizeof(info);
  EXPECT_EQ(AsFile(file)->GetInfo(AsFile(file), &EFI_FILE_INFO_ID, &size, info), EFI_SUCCESS);
  return info[0].PhysicalSize;
}

// Counts the bytes written, where Allocated gives the size of the buffer behind them. The growth
// test below ends with 34 against 44.
UINT64 DataSize(SHELL_FILE_HANDLE file) {
  EFI_FILE_INFO info[4] = {};
  UINTN size = sizeof(info);
  EXPECT_EQ(AsFile(file)->GetInfo(AsFile(file), &EFI_FILE_INFO_ID, &size, info), EFI_SUCCESS);
  return info[0].FileSize;
}

// Makes one read from the current position, so callers rewind first to see the whole file. More
// than 1000 bytes would come back cut short.
std::vector<UINT8> ReadAll(SHELL_FILE_HANDLE file) {
  std::vector<UINT8> data(1000, 0xEE);
  UINTN size = data.size();
  EXPECT_EQ(AsFile(file)->Read(AsFile(file), &size, data.data()), EFI_SUCCESS);
  data.resize(size);
  return data;
}

TEST_F(FileObjects, UnicodeMemoryFileGrowsAndReadsBackExactlyWhatWasWritten) {
  SHELL_FILE_HANDLE file = MemoryFileCreate(TRUE);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(MemoryFileIs(file));
  EXPECT_FALSE(MemoryFileIs(&NullDeviceFile));
  // A new file is at its end at once: the read succeeds with zero bytes.
  EXPECT_EQ(ReadAll(file).size(), 0u);

  const std::u16string first = u"0123456789";  // 20 bytes
  EXPECT_EQ(Write(file, first), 20u);
  // A write that does not fit grows the buffer by its own size plus 10: 0 + 20 + 10 = 30. The next
  // 10 bytes fill it exactly, without growth.
  EXPECT_EQ(Allocated(file), 30u);
  Write(file, u"abcde");  // 10 bytes: fits
  EXPECT_EQ(Allocated(file), 30u);
  Write(file, u"XY");  // 4 bytes: grows by 4 + 10
  EXPECT_EQ(Allocated(file), 44u);
  EXPECT_EQ(DataSize(file), 34u);
  EXPECT_EQ(MemoryFileDataSize(file), 34u);

  // A pipe's reader gets the written bytes, no zero padding.
  ASSERT_EQ(AsFile(file)->SetPosition(AsFile(file), 0), EFI_SUCCESS);
  EXPECT_EQ(ReadAll(file), Utf16Bytes(first + u"abcdeXY"));
  EXPECT_EQ(ReadAll(file).size(), 0u);
  UINT64 position = 0;
  EXPECT_EQ(AsFile(file)->GetPosition(AsFile(file), &position), EFI_SUCCESS);
  // Reading moves the position to the end of the data, 34, not to the end of the allocated 44
  // bytes.
  EXPECT_EQ(position, 34u);

  // The end itself is a valid position, one byte past it is not. The all-ones value, which UEFI
  // defines as a seek to the end of a file, is refused here too.
  EXPECT_EQ(AsFile(file)->SetPosition(AsFile(file), 34), EFI_SUCCESS);
  EXPECT_EQ(AsFile(file)->SetPosition(AsFile(file), 35), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsFile(file)->SetPosition(AsFile(file), ~0ull), EFI_INVALID_PARAMETER);
  // Delete leaves it alive; Close frees it (the leak check proves it).
  EXPECT_EQ(AsFile(file)->Delete(AsFile(file)), EFI_SUCCESS);
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
}

TEST_F(FileObjects, AsciiMemoryFileNarrowsTextWithoutTerminators) {
  SHELL_FILE_HANDLE file = MemoryFileCreate(FALSE);
  ASSERT_NE(file, nullptr);
  // The size reported is the 4 bytes of input taken, not the 2 bytes stored after narrowing.
  // Callers compare it with what they passed in.
  EXPECT_EQ(Write(file, u"ab"), 4u);
  Write(file, u"cd");
  // The size given bounds the text: 4 bytes are two characters.
  const CHAR16 longer[] = u"efghij";
  UINTN size = 4;
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, longer), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  // A terminator inside the buffer ends the text.
  const CHAR16 terminated[] = u"k\0zz";
  // The array holds five characters, 10 bytes, counting its closing terminator. Only "k" is
  // stored.
  size = sizeof(terminated);
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, terminated), EFI_SUCCESS);
  ASSERT_EQ(AsFile(file)->SetPosition(AsFile(file), 0), EFI_SUCCESS);
  std::vector<UINT8> data = ReadAll(file);
  // The four writes leave 2 + 2 + 2 + 1 = 7 bytes with no zeros between them.
  EXPECT_EQ(std::string(data.begin(), data.end()), "abcdefk");
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
}

TEST_F(FileObjects, MemoryFileRefusesWhatItCannotHold) {
  SHELL_FILE_HANDLE file = MemoryFileCreate(TRUE);
  ASSERT_NE(file, nullptr);
  host::FailAllocationAfter(1, true);
  UINTN size = 4;
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, u"ab"), EFI_OUT_OF_RESOURCES);
  // Turned off again so that only the write above meets the failure. That write must leave the
  // file empty and still fit to close.
  host::FailAllocationAfter(0);
  EXPECT_EQ(MemoryFileDataSize(file), 0u);
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
}

// --- Converting wrapper -------------------------------------------------------

SHELL_FILE_HANDLE OpenHostFile(const CHAR16 *name, UINT64 mode) {
  // EXPECT_EQ does not end the test when the open fails, so callers must check the handle for null
  // before using it.
  SHELL_FILE_HANDLE file = nullptr;
  EXPECT_EQ(ShellOpenFileByName(name, &file, mode), EFI_SUCCESS);
  return file;
}

TEST_F(FileObjects, AsciiWrapperReadsOneByteForEachCharacter) {
  WriteHostFile("hi.txt", "hi");
  SHELL_FILE_HANDLE wrapped = OpenHostFile(u"fs0:\\hi.txt", EFI_FILE_MODE_READ);
  ASSERT_NE(wrapped, nullptr);
  SHELL_FILE_HANDLE file = TextConvFileCreate(wrapped, FALSE);
  ASSERT_NE(file, nullptr);
  // The wrapper reports the lower of the wrapped revision and 0x10000. Later revisions add members
  // such as OpenEx, which callers would look for if a higher number were passed on.
  EXPECT_EQ(AsFile(file)->Revision, AsFile(wrapped)->Revision < 0x10000 ? AsFile(wrapped)->Revision : 0x10000u);
  // Each read asks for 2 bytes, one CHAR16, and uses up one byte of the file. The last entry is
  // the end of file: success with size zero.
  const std::vector<std::pair<UINTN, CHAR16>> reads = {{2, u'h'}, {2, u'i'}, {0, 0}};
  for (const auto &[wantSize, wantChar] : reads) {
    CHAR16 c = 0;
    UINTN size = 2;
    EXPECT_EQ(AsFile(file)->Read(AsFile(file), &size, &c), EFI_SUCCESS);
    EXPECT_EQ(size, wantSize);
    if (wantSize != 0) EXPECT_EQ(c, wantChar);
  }
  UINT64 position = 0;
  EXPECT_EQ(AsFile(file)->GetPosition(AsFile(file), &position), EFI_SUCCESS);
  // The position counts bytes in the wrapped file: 2 after two characters, although the caller
  // received 4 bytes.
  EXPECT_EQ(position, 2u);
  EFI_FILE_PROTOCOL *opened = nullptr;
  EXPECT_NE(AsFile(file)->Open(AsFile(file), &opened, u"x", EFI_FILE_MODE_READ, 0), EFI_SUCCESS);
  // Closing the wrapper closes the wrapped file.
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
}

TEST_F(FileObjects, AsciiWrapperWritesNarrowTextWithinTheBuffer) {
  SHELL_FILE_HANDLE wrapped = nullptr;
  ASSERT_EQ(ShellCreateFile(u"fs0:\\out.txt", 0, &wrapped), EFI_SUCCESS);
  SHELL_FILE_HANDLE file = TextConvFileCreate(wrapped, FALSE);
  ASSERT_NE(file, nullptr);
  UINTN size = 10;
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, u"hello"), EFI_SUCCESS);
  EXPECT_EQ(size, 10u);
  // Only the characters inside the given size.
  const CHAR16 more[] = u"worldwide";
  // 4 bytes are two characters, so only "wo" is added. The file ends up with 5 + 2 = 7 narrow
  // bytes.
  size = 4;
  EXPECT_EQ(AsFile(file)->Write(AsFile(file), &size, more), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(AsFile(file)->Flush(AsFile(file)), EFI_SUCCESS);
  EXPECT_EQ(AsFile(file)->Close(AsFile(file)), EFI_SUCCESS);
  EXPECT_EQ(ReadHostFile("out.txt"), "hellowo");
}

TEST_F(FileObjects, UnicodeWrapperPassesDataThrough) {
  SHELL_FILE_HANDLE wrapped = nullptr;
  ASSERT_EQ(ShellCreateFile(u"fs0:\\wide.txt", 0, &wrapped), EFI_SUCCESS);
  SHELL_FILE_HANDLE file = TextConvFileCreate(wrapped, TRUE);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Write(file, u"ok"), 4u);
  // The write left the position behind the text, so the read needs a rewind. It then returns 4
  // bytes although 8 would fit, which shows that nothing but the text was stored.
  ASSERT_EQ(AsFile(file)->SetPosition(AsFile(file), 0), EFI_SUCCESS);
  CHAR16 buffer[4] = {};
  UINTN size = sizeof(buffer);
  EXPECT_EQ(AsFile(file)->Read(AsFile(file), &size, buffer), EFI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::u16string(buffer, 2), u"ok");
  // Delete removes the wrapped file and frees the wrapper.
  EXPECT_EQ(AsFile(file)->Delete(AsFile(file)), EFI_SUCCESS);
  EXPECT_FALSE(HostFileExists("wide.txt"));
  EXPECT_EQ(TextConvFileCreate(nullptr, TRUE), nullptr);
}

}  // namespace
}  // namespace core_file_test
