// The launch envelope reader: any bytes a local process sends to the owner's endpoint. Decoding
// must never crash, and an envelope that decodes must survive a write and a second read unchanged;
// the request checks must answer without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "instance/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto env = instance::wire::DecodeEnvelope(text);
  if (!env) return 0;
  (void)instance::wire::ValidRequest(env->Request);
  (void)instance::wire::SameToken(env->Token, std::string_view("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  auto again = instance::wire::DecodeEnvelope(instance::wire::EncodeEnvelope(*env));
  if (!again || again->Token != env->Token || !(again->Request == env->Request)) std::abort();
  (void)instance::wire::DecodeReply(text);
  return 0;
}
