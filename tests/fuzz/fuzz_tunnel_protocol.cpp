// The tunnel service's line protocol, both ways: no line makes a reader throw or crash, and a
// request the service accepts says the same once written again (what the window would send for
// it is read back as the same request).

#include "core/vpn/tunnel_protocol.h"
#include "fuzz_support.h"

using namespace lirano;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  (void)tunnel::decodeMessage(line);
  const auto decoded = tunnel::decodeRequest(line);
  const auto *request = std::get_if<tunnel::Request>(&decoded);
  if (!request)
    return 0;
  std::string again = tunnel::encodeRequest(*request);
  LIRANO_FUZZ_CHECK(!again.empty() && again.back() == '\n', again);
  again.pop_back();
  LIRANO_FUZZ_CHECK(again.find('\n') == std::string::npos, again);
  const auto reread = tunnel::decodeRequest(again);
  const auto *same = std::get_if<tunnel::Request>(&reread);
  LIRANO_FUZZ_CHECK(same != nullptr, again);
  std::string third = tunnel::encodeRequest(*same);
  third.pop_back();
  LIRANO_FUZZ_CHECK(third == again, again + "\n" + third);
  return 0;
}
