#pragma once
// Shared by the core's tests: a running machine per test, a leak check at the
// end of each, a fatal handler that turns Fatal into a test failure, and a
// console-out stub that records what the image prints.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/platform.h"
#include "tests/common/text.h"
#include "uefi/uefi.h"

namespace coretest {

struct FatalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records OutputString text; the other members are absent.
struct TextSink {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  SIMPLE_TEXT_OUTPUT_MODE Mode{};
  std::u16string Text;

  static EFI_STATUS EFIAPI Output(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, const CHAR16 *String) {
    auto *self = reinterpret_cast<TextSink *>(This);
    for (; *String; ++String)
      if (*String != u'\r') self->Text += *String;
    return EFI_SUCCESS;
  }
  TextSink() {
    Protocol.OutputString = Output;
    Protocol.Mode = &Mode;
  }
  std::string Utf8() const { return test_text::Narrow(Text); }
};

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    if (!host::PlatformRunning()) return;
    const std::string report = host::LeakReport();
    EXPECT_EQ(host::PlatformStop(), 0u) << "left behind:\n" << report;
    host::SetFatalHandler(nullptr);
  }
  void Start(const host::PlatformOptions &options = {}) {
    host::SetFatalHandler([](const std::string &why) { throw FatalError(why); });
    host::PlatformStart(options);
    bs = host::BootServices();
    rt = host::RuntimeServices();
  }
  // Console-out on a handle of its own, as a console would install it.
  void InstallSink() {
    EFI_HANDLE out = host::InstallProtocols(
        nullptr, {{&EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID, &sink.Protocol}});
    host::SetConsole(nullptr, nullptr, out, &sink.Protocol, out, &sink.Protocol);
  }

  EFI_BOOT_SERVICES *bs = nullptr;
  EFI_RUNTIME_SERVICES *rt = nullptr;
  TextSink sink;
};

inline std::string AppPath(const std::string &name) {
  return std::string(SHELL_EFI_APPS_DIR) + "/" + name + ".efi";
}

}  // namespace coretest
