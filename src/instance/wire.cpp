/*
 * Turns launch endpoints, requests and replies into compact JSON and back, and runs the client's
 * side of one exchange. Send ties the parts together: it checks the endpoint and the request,
 * connects, writes an envelope line, reads a reply line and turns a non-empty error in it into a
 * failure. The decoders check the JSON's shape, while limits on values are left to ValidRequest
 * and Send. Nothing is kept between calls.
 */
#include "instance/wire.h"

#include <charconv>

#include "base/json.h"
#include "base/path.h"
#include "instance/net.h"

namespace instance::wire {

std::string EncodeEndpoint(const Endpoint& e) {
  base::Json j = base::Json::object();
  j["Address"] = e.Address;
  j["Token"] = e.Token;
  j["Version"] = e.Version;
  return base::DumpJsonCompact(j);
}

// A Version of 2 or a short token can decode here; Send is what refuses them.
base::Result<Endpoint> DecodeEndpoint(std::string_view text) {
  base::Json j = TRY(base::ParseJson(text));
  if (!j.is_object()) return base::Fail("json: launch endpoint is not an object");
  Endpoint e;
  TRY(base::Read(j, "Address", e.Address));
  TRY(base::Read(j, "Token", e.Token));
  TRY(base::Read(j, "Version", e.Version));
  return e;
}

// The inner keys `paths` and `position` are lower case, unlike the others, and must match what
// DecodeEnvelope reads. Without a position the key is left out, and the decoder then leaves it
// unset.
std::string EncodeEnvelope(const Envelope& e) {
  base::Json req = base::Json::object();
  base::SetIfNotEmpty(req, "paths", e.Request.Paths);
  if (e.Request.Position) {
    base::Json pos = base::Json::object();
    pos["Path"] = e.Request.Position->Path;
    pos["Line"] = e.Request.Position->Line;
    pos["Column"] = e.Request.Position->Column;
    req["position"] = std::move(pos);
  }
  base::Json j = base::Json::object();
  j["Token"] = e.Token;
  j["Request"] = std::move(req);
  return base::DumpJsonCompact(j);
}

base::Result<Envelope> DecodeEnvelope(std::string_view text) {
  if (size_t nl = text.find('\n'); nl != std::string_view::npos) text = text.substr(0, nl);
  base::Json j = TRY(base::ParseJson(text));
  if (!j.is_object()) return base::Fail("json: launch envelope is not an object");
  Envelope e;
  TRY(base::Read(j, "Token", e.Token));
  // Without a Request member the envelope keeps an empty request, which ValidRequest accepts.
  if (const base::Json* req = base::Member(j, "Request")) {
    if (!req->is_object()) return base::Fail("json: field Request: expected object");
    TRY(base::Read(*req, "paths", e.Request.Paths));
    if (const base::Json* pos = base::Member(*req, "position")) {
      if (!pos->is_object()) return base::Fail("json: field position: expected object");
      // Filled separately and stored only after all three reads succeed.
      Position p;
      TRY(base::Read(*pos, "Path", p.Path));
      TRY(base::Read(*pos, "Line", p.Line));
      TRY(base::Read(*pos, "Column", p.Column));
      e.Request.Position = std::move(p);
    }
  }
  return e;
}

// The key is written for acceptance too, as {"Error":""}.
std::string EncodeReply(std::string_view error) {
  base::Json j = base::Json::object();
  j["Error"] = std::string(error);
  return base::DumpJsonCompact(j);
}

base::Result<std::string> DecodeReply(std::string_view text) {
  if (size_t nl = text.find('\n'); nl != std::string_view::npos) text = text.substr(0, nl);
  base::Json j = TRY(base::ParseJson(text));
  if (!j.is_object()) return base::Fail("json: launch reply is not an object");
  std::string err;
  TRY(base::Read(j, "Error", err));
  return err;
}

// An empty path list passes if there is no position. A position must name one of the paths by
// exact text, and its line and column count from 1.
base::Status ValidRequest(const Request& r) {
  if (r.Position) {
    bool listed = false;
    for (const std::string& p : r.Paths) listed = listed || p == r.Position->Path;
    if (!listed || r.Position->Line < 1 || r.Position->Column < 1) return base::Fail("invalid launch position");
  }
  // 128 paths pass and 129 fail; the length limit below counts bytes, not characters.
  if (r.Paths.size() > 128) return base::Fail("too many launch paths");
  for (const std::string& p : r.Paths) {
    if (!base::filepath::IsAbs(p) || p.size() > 8192) return base::Fail("launch paths must be absolute local paths");
  }
  return base::Ok();
}

bool SameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all bytes: 'a' against 'b' leaves 3, and later bytes cannot
  // clear it. volatile keeps the loop from being cut short at the first difference, so its time
  // does not show where that was.
  volatile unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

base::Status Send(const Endpoint& e, const Request& r) {
  if (e.Version != 1 || e.Token.size() != 64) return base::Fail("invalid launch endpoint");
  size_t colon = e.Address.rfind(':');
  if (colon == std::string::npos || e.Address.substr(0, colon) != "127.0.0.1")
    return base::Fail("launch endpoint is not loopback");
  std::string_view port_text = std::string_view(e.Address).substr(colon + 1);
  int port = -1;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first character it cannot use, so "80x" gives 80 with `end` at the x
  // and is refused. 70000 parses but is out of range.
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return base::Failf("dial tcp {}: invalid port", e.Address);
  // Checked before connecting, so an invalid request opens no connection.
  TRY(ValidRequest(r));
  net::Socket s = TRY(net::Connect("127.0.0.1", port, kConnectTimeout));
  // Starts after the connect, which has its own limit of 1 second; the write and the read share
  // these 2 seconds.
  net::Deadline deadline = std::chrono::steady_clock::now() + kExchangeDeadline;
  TRY(net::WriteAll(s, EncodeEnvelope({e.Token, r}) + "\n", deadline));
  std::string line = TRY(net::ReadLine(s, kMaxReply, deadline));
  std::string refusal = TRY(DecodeReply(line));
  if (!refusal.empty()) return base::Fail(refusal);
  return base::Ok();
}

}  // namespace instance::wire
