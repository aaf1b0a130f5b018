// The encoder of the UEFI compressed format over any bytes, checked by the
// host platform's decompressor: the image must give the input back, and the
// size query, a destination one byte short and the real call must agree.
//
// Input: a mode byte, then the data. With bit 0 set the data are pairs (byte,
// count) expanded to runs of count + 1 bytes, so that short inputs make long
// runs, matches of every length and inputs that cross the window's slides.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/debug1/compress.h"
#include "fuzz/common/machine.h"
#include "host/services/decompress.h"

namespace {

// Several slides of the window, while a run stays short under the sanitizers.
constexpr size_t kMaxInput = 48 * 1024;

std::vector<UINT8> Expand(const uint8_t *data, size_t size) {
  std::vector<UINT8> out;
  for (size_t i = 0; i + 1 < size && out.size() < kMaxInput; i += 2) out.insert(out.end(), data[i + 1] + 1u, data[i]);
  return out;
}

void Check(const std::vector<UINT8> &input) {
  UINT64 needed = 0;
  if (CompressToUefiFormat(input.data(), input.size(), nullptr, &needed) != EFI_BUFFER_TOO_SMALL)
    fuzz::Fail("the size query did not answer EFI_BUFFER_TOO_SMALL");
  if (needed < 16) fuzz::Fail("an image shorter than the empty one");

  std::vector<UINT8> image(needed + 1, 0xA5);
  UINT64 size = needed - 1;
  if (CompressToUefiFormat(input.data(), input.size(), image.data(), &size) != EFI_BUFFER_TOO_SMALL ||
      size != needed)
    fuzz::Fail("one byte short: not EFI_BUFFER_TOO_SMALL with the same size");
  if (image[needed - 1] != 0xA5) fuzz::Fail("written past the room given");
  std::vector<UINT8> shortImage(image.begin(), image.begin() + needed - 1);

  size = needed;
  if (CompressToUefiFormat(input.data(), input.size(), image.data(), &size) != EFI_SUCCESS || size != needed)
    fuzz::Fail("the call with the queried size failed or needed another size");
  if (image[needed] != 0xA5) fuzz::Fail("written past the image");
  image.resize(needed);
  if (image.back() != 0) fuzz::Fail("the image does not end with a 0 byte");
  if (!std::equal(shortImage.begin(), shortImage.end(), image.begin()))
    fuzz::Fail("the short call wrote other bytes");

  EFI_DECOMPRESS_PROTOCOL *d = host::services::DecompressProtocol();
  UINT32 outSize = 0, scratchSize = 0;
  if (d->GetInfo(d, image.data(), static_cast<UINT32>(image.size()), &outSize, &scratchSize) != EFI_SUCCESS ||
      outSize != input.size())
    fuzz::Fail("the decompressor's GetInfo refused the image or found another size");
  std::vector<UINT8> out(outSize + 1), scratch(scratchSize);
  if (d->Decompress(d, image.data(), static_cast<UINT32>(image.size()), out.data(), outSize, scratch.data(),
                    scratchSize) != EFI_SUCCESS)
    fuzz::Fail("the decompressor refused the image");
  out.resize(outSize);
  if (out != input) fuzz::Fail("the image decompressed to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  const std::vector<UINT8> input = (data[0] & 1) ? Expand(data + 1, size - 1) : std::vector<UINT8>(data + 1, data + size);

  fuzz::MachineOptions options;
  options.Console = false;
  options.Volume = false;
  fuzz::Machine machine(options);
  machine.Run([&] { Check(input); });
  return 0;
}
