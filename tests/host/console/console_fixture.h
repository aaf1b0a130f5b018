/*
 * Brings up the host platform with a console on it and gives tests the raw UEFI protocols to
 * drive. A test calls one of the Start forms first, because the pointers are null until then; the
 * wait helpers go through the boot services to the installed input. Teardown undoes this in
 * reverse, console before platform.
 */
#pragma once
// A running machine with the console installed; Fatal becomes an exception the
// test can look at.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "host/console/console.h"
#include "host/platform.h"

namespace consoletest {

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    console.reset();
    // Tests that never called Start have no platform to stop. A stop must report 0.
    if (host::PlatformRunning()) EXPECT_EQ(host::PlatformStop(), 0u);
    host::SetFatalHandler(nullptr);
  }
  void Start(host::ConsoleOptions options = {}) {
    // Set before the platform starts, so that a fatal error during startup already throws.
    host::SetFatalHandler([](const std::string &why) { throw FatalError(why); });
    host::PlatformStart();
    bs = host::BootServices();
    st = host::SystemTable();
    console = host::Console::Install(options);
    out = st->ConOut;
    in = st->ConIn;
    inEx = console->InEx();
  }
  void Start(const std::string &script) {
    host::ConsoleOptions options;
    options.KeyScript = script;
    Start(options);
  }
  // WaitForEvent on WaitForKey, then ReadKeyStrokeEx, as the shell's readers do.
  EFI_KEY_DATA WaitKeyEx() {
    UINTN index = 99;
    EXPECT_EQ(bs->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
    EXPECT_EQ(index, 0u);
    EFI_KEY_DATA key{};
    EXPECT_EQ(inEx->ReadKeyStrokeEx(inEx, &key), EFI_SUCCESS);
    return key;
  }
  EFI_INPUT_KEY WaitKey() {
    // 99 is no valid index here, so a wait that leaves it unwritten shows.
    UINTN index = 99;
    EXPECT_EQ(bs->WaitForEvent(1, &in->WaitForKey, &index), EFI_SUCCESS);
    EFI_INPUT_KEY key{};
    EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
    return key;
  }
  void Print(const char16_t *text) { ASSERT_EQ(out->OutputString(out, text), EFI_SUCCESS); }

  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_SYSTEM_TABLE *st = nullptr;
  std::unique_ptr<host::Console> console;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *out = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *in = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *inEx = nullptr;
};

}  // namespace consoletest
