// TEMPORARY: plain English decimals until the locale number and date formatters are merged.
#include "navo/i18n/message_values.h"

namespace navo::i18n {

std::string formatDecimalForMessage(std::string_view, std::string_view text, const MessageNumberOptions& o) {
  std::string s(text);
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  size_t dot = s.find('.');
  std::string ip = s.substr(0, dot), fp = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (o.Percent) {
    fp += "00";
    ip += fp.substr(0, 2);
    fp = fp.substr(2);
  }
  int maxf = o.Integer ? 0 : (o.MaxFractionDigits > 0 ? o.MaxFractionDigits : (o.Percent ? 0 : 3));
  int minf = o.Integer ? 0 : o.MinFractionDigits;
  if (int(fp.size()) > maxf) {
    std::string digits = ip + fp.substr(0, maxf);
    char next = fp[maxf];
    bool rest = fp.find_first_not_of('0', maxf + 1) != std::string::npos;
    bool up = next > '5' || (next == '5' && (rest || !o.HalfEven || (digits.back() - '0') % 2 == 1));
    if (up) {
      int i = int(digits.size()) - 1;
      for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
      if (i < 0) digits.insert(digits.begin(), '1'); else ++digits[i];
    }
    ip = digits.substr(0, digits.size() - maxf);
    fp = digits.substr(digits.size() - maxf);
  }
  while (int(fp.size()) > minf && fp.back() == '0') fp.pop_back();
  while (int(fp.size()) < minf) fp.push_back('0');
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size() - 1));
  if (ip.empty()) ip = "0";
  std::string g;
  for (size_t i = 0; i < ip.size(); ++i) {
    if (!o.NoGrouping && i > 0 && (ip.size() - i) % 3 == 0) g += ',';
    g += ip[i];
  }
  std::string out = neg ? "-" : "";
  out += g;
  if (!fp.empty()) out += "." + fp;
  if (o.Percent) out += "%";
  return out;
}

std::string formatMessageTime(std::string_view locale, const Value& v, std::string_view, std::string_view) {
  return valueString(locale, v);
}

}  // namespace navo::i18n
