#pragma once
// A started host machine with the library constructors run over it; fails the
// test when pool memory is left over at the end. The two steps stand alone too,
// for the fixtures of the layers above.
#include <gtest/gtest.h>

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
  BootServicesTableInit(image, table);
  RuntimeServicesTableInit(image, table);
  HiiProtocolsInit(image, table);
  EmptyLibraryInit(image, table);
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
