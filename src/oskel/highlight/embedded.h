// The stored files of the lexer definitions, generated at build time by tools/lexgen into
// lexers_embedded.cpp: each definition gzip-compressed under "embedded/<file>.xml.gz", and the
// licence texts of the definitions that come from elsewhere.
#pragma once

#include <cstddef>

namespace oskel::highlight::detail {

struct EmbeddedFile {
  const char* name;
  const char* data;
  size_t size;
};
struct EmbeddedLicence {
  const char* name;
  const char* text;
};

extern const EmbeddedFile kEmbedded[];
extern const size_t kEmbeddedCount;
extern const EmbeddedLicence kLicences[];
extern const size_t kLicenceCount;

}  // namespace oskel::highlight::detail
