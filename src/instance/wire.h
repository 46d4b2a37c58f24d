// The launch exchange's files and messages, for the package's own use, its tests and its fuzzer.
// One TCP connection per request: the client writes one compact JSON envelope and a line feed, the
// server answers one JSON response and a line feed and closes.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "instance/instance.h"

namespace instance::wire {

inline constexpr size_t kMaxEnvelope = 1 << 20;  // bytes the server reads of a request
inline constexpr size_t kMaxReply = 4096;        // bytes the client reads of a reply
inline constexpr auto kExchangeDeadline = std::chrono::seconds(2);
// How long the server waits for a connection's request line: a local start writes it at once, so
// a connection that stays silent is another user's idle hold and is closed.
inline constexpr auto kRequestLineDeadline = std::chrono::milliseconds(250);
inline constexpr auto kConnectTimeout = std::chrono::seconds(1);

// launch.json: {"Address":"127.0.0.1:<port>","Token":"<64 hex>","Version":1}, no newline.
struct Endpoint {
  std::string Address;
  std::string Token;
  int Version = 0;
};
std::string EncodeEndpoint(const Endpoint& e);
base::Result<Endpoint> DecodeEndpoint(std::string_view text);

struct Envelope {
  std::string Token;
  instance::Request Request;
};
// Compact JSON, no line feed.
std::string EncodeEnvelope(const Envelope& e);
// One envelope: the text up to the first line feed (or all of it) must be one JSON object.
base::Result<Envelope> DecodeEnvelope(std::string_view text);
std::string EncodeReply(std::string_view error);
// The reply's "Error" text (empty when accepted).
base::Result<std::string> DecodeReply(std::string_view text);

// The checks every request passes on both sides: "invalid launch position", "too many launch
// paths", "launch paths must be absolute local paths".
base::Status ValidRequest(const Request& r);

// Equal tokens, comparing every byte; tokens of different lengths never match.
bool SameToken(std::string_view a, std::string_view b);

// Sends a request to an endpoint (version 1, 64-character token, host exactly 127.0.0.1) and
// returns the owner's refusal as the failure's text.
base::Status Send(const Endpoint& e, const Request& r);

}  // namespace instance::wire
