#pragma once
// A started host machine with the library constructors run over it; fails the
// test when pool memory is left over at the end.
#include <gtest/gtest.h>

#include "host/platform.h"
#include "utility/library.h"

class LibraryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host::PlatformOptions options;
    options.StandardVariables = false;  // tests set the variables they need
    host::PlatformStart(options);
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
  static void RunConstructors() {
    EFI_SYSTEM_TABLE *table = host::SystemTable();
    BootServicesTableInit(nullptr, table);
    RuntimeServicesTableInit(nullptr, table);
    HiiProtocolsInit(nullptr, table);
    EmptyLibraryInit(nullptr, table);
  }
};
