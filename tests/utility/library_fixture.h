#pragma once
// A started host machine with the library constructors run over it; fails the
// test when pool memory is left over at the end. The two steps stand alone too,
// for the fixtures of the layers above.
#include <gtest/gtest.h>

#include <string>

#include "host/platform.h"
#include "utility/library.h"

// Starts the machine without the standard variables: tests set the ones they need.
inline void StartMachineWithoutVariables() {
  host::PlatformOptions options;
  options.StandardVariables = false;
  host::PlatformStart(options);
}

// The library constructors of the image entry, in its order, for Image.
inline void RunLibraryConstructors(EFI_HANDLE image) {
  EFI_SYSTEM_TABLE *table = host::SystemTable();
  EXPECT_EQ(BootServicesTableInit(image, table), EFI_SUCCESS);
  EXPECT_EQ(RuntimeServicesTableInit(image, table), EFI_SUCCESS);
  EXPECT_EQ(HiiProtocolsInit(image, table), EFI_SUCCESS);
  EXPECT_EQ(EmptyLibraryInit(image, table), EFI_SUCCESS);
}

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    StartMachineWithoutVariables();
    RunConstructors();
  }

  void TearDown() override {
    host::FailAllocationAfter(0);
    LibImageHandle = nullptr;
    LibSystemTable = nullptr;
    LibBootServices = nullptr;
    LibRuntimeServices = nullptr;
    LibHiiString = nullptr;
    LibHiiDatabase = nullptr;
    EXPECT_EQ(host::PlatformStop(), 0u) << "pool buffers leaked";
  }

  // The image entry's order; again after a test installed protocols.
  static void RunConstructors() { RunLibraryConstructors(nullptr); }
};

// For its life the firmware refuses to write (or delete) the one named
// variable, under any vendor, with Status: as a full or protected store would.
class VariableWriteRefusal {
 public:
  explicit VariableWriteRefusal(const char16_t *name, EFI_STATUS status = EFI_WRITE_PROTECTED) {
    Name() = name;
    Refused() = status;
    Original() = host::RuntimeServices()->SetVariable;
    host::RuntimeServices()->SetVariable = Refuse;
  }
  VariableWriteRefusal(const VariableWriteRefusal &) = delete;
  VariableWriteRefusal &operator=(const VariableWriteRefusal &) = delete;
  ~VariableWriteRefusal() { host::RuntimeServices()->SetVariable = Original(); }

 private:
  static std::u16string &Name() {
    static std::u16string name;
    return name;
  }
  static EFI_STATUS &Refused() {
    static EFI_STATUS status;
    return status;
  }
  static EFI_SET_VARIABLE &Original() {
    static EFI_SET_VARIABLE original;
    return original;
  }
  static EFI_STATUS EFIAPI Refuse(const CHAR16 *Name_, const EFI_GUID *Guid, UINT32 Attributes, UINTN Size,
                                  const VOID *Data) {
    if (Name_ != nullptr && Name() == reinterpret_cast<const char16_t *>(Name_)) return Refused();
    return Original()(Name_, Guid, Attributes, Size, Data);
  }
};
