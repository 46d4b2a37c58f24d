/*
 * Converts between token types and their textual names through one constant table, kNames, which
 * both directions share. Going from name to type is a binary search, so it depends on the table
 * staying in byte order by name. Going from type to name is a plain scan from the top, which needs
 * no order. A type missing from the table can be neither looked up nor named, so a new one needs a
 * row in its sorted place.
 */
#include "oskel/highlight/token_type.h"

#include <algorithm>
#include <iterator>

namespace oskel::highlight {
namespace {

// One row of kNames, pairing a spelling with its enumerator; it holds no owned memory, so the
// whole table can be constexpr.
struct NamedType {
  // Views a string literal, so it stays valid for the whole run of the program. It is also the
  // search key, compared byte by byte and with case.
  std::string_view name;
  TokenType type;
};

// Sorted by name for a binary search.
constexpr NamedType kNames[] = {
    {"Comment", TokenType::Comment},
    {"CommentHashbang", TokenType::CommentHashbang},
    {"CommentMultiline", TokenType::CommentMultiline},
    {"CommentPreproc", TokenType::CommentPreproc},
    {"CommentPreprocFile", TokenType::CommentPreprocFile},
    {"CommentSingle", TokenType::CommentSingle},
    {"CommentSpecial", TokenType::CommentSpecial},
    {"EOFType", TokenType::EOFType},
    {"Error", TokenType::Error},
    {"Generic", TokenType::Generic},
    {"GenericDeleted", TokenType::GenericDeleted},
    {"GenericEmph", TokenType::GenericEmph},
    {"GenericError", TokenType::GenericError},
    {"GenericHeading", TokenType::GenericHeading},
    {"GenericInserted", TokenType::GenericInserted},
    {"GenericOutput", TokenType::GenericOutput},
    {"GenericPrompt", TokenType::GenericPrompt},
    {"GenericStrong", TokenType::GenericStrong},
    {"GenericSubheading", TokenType::GenericSubheading},
    {"GenericTraceback", TokenType::GenericTraceback},
    {"GenericUnderline", TokenType::GenericUnderline},
    {"Keyword", TokenType::Keyword},
    {"KeywordConstant", TokenType::KeywordConstant},
    {"KeywordDeclaration", TokenType::KeywordDeclaration},
    {"KeywordNamespace", TokenType::KeywordNamespace},
    {"KeywordPseudo", TokenType::KeywordPseudo},
    {"KeywordReserved", TokenType::KeywordReserved},
    {"KeywordType", TokenType::KeywordType},
    {"Literal", TokenType::Literal},
    {"LiteralDate", TokenType::LiteralDate},
    {"LiteralNumber", TokenType::LiteralNumber},
    {"LiteralNumberBin", TokenType::LiteralNumberBin},
    {"LiteralNumberFloat", TokenType::LiteralNumberFloat},
    {"LiteralNumberHex", TokenType::LiteralNumberHex},
    {"LiteralNumberInteger", TokenType::LiteralNumberInteger},
    {"LiteralNumberIntegerLong", TokenType::LiteralNumberIntegerLong},
    {"LiteralNumberOct", TokenType::LiteralNumberOct},
    {"LiteralOther", TokenType::LiteralOther},
    {"LiteralString", TokenType::LiteralString},
    {"LiteralStringAffix", TokenType::LiteralStringAffix},
    {"LiteralStringAtom", TokenType::LiteralStringAtom},
    {"LiteralStringBacktick", TokenType::LiteralStringBacktick},
    {"LiteralStringBoolean", TokenType::LiteralStringBoolean},
    {"LiteralStringChar", TokenType::LiteralStringChar},
    {"LiteralStringDelimiter", TokenType::LiteralStringDelimiter},
    {"LiteralStringDoc", TokenType::LiteralStringDoc},
    {"LiteralStringDouble", TokenType::LiteralStringDouble},
    {"LiteralStringEscape", TokenType::LiteralStringEscape},
    {"LiteralStringHeredoc", TokenType::LiteralStringHeredoc},
    {"LiteralStringInterpol", TokenType::LiteralStringInterpol},
    {"LiteralStringName", TokenType::LiteralStringName},
    {"LiteralStringOther", TokenType::LiteralStringOther},
    {"LiteralStringRegex", TokenType::LiteralStringRegex},
    {"LiteralStringSingle", TokenType::LiteralStringSingle},
    {"LiteralStringSymbol", TokenType::LiteralStringSymbol},
    {"Name", TokenType::Name},
    {"NameAttribute", TokenType::NameAttribute},
    {"NameBuiltin", TokenType::NameBuiltin},
    {"NameBuiltinPseudo", TokenType::NameBuiltinPseudo},
    {"NameClass", TokenType::NameClass},
    {"NameConstant", TokenType::NameConstant},
    {"NameDecorator", TokenType::NameDecorator},
    {"NameEntity", TokenType::NameEntity},
    {"NameException", TokenType::NameException},
    {"NameFunction", TokenType::NameFunction},
    {"NameFunctionMagic", TokenType::NameFunctionMagic},
    {"NameKeyword", TokenType::NameKeyword},
    {"NameLabel", TokenType::NameLabel},
    {"NameNamespace", TokenType::NameNamespace},
    {"NameOperator", TokenType::NameOperator},
    {"NameOther", TokenType::NameOther},
    {"NameProperty", TokenType::NameProperty},
    {"NamePseudo", TokenType::NamePseudo},
    {"NameTag", TokenType::NameTag},
    {"NameVariable", TokenType::NameVariable},
    {"NameVariableAnonymous", TokenType::NameVariableAnonymous},
    {"NameVariableClass", TokenType::NameVariableClass},
    {"NameVariableGlobal", TokenType::NameVariableGlobal},
    {"NameVariableInstance", TokenType::NameVariableInstance},
    {"NameVariableMagic", TokenType::NameVariableMagic},
    {"None", TokenType::None},
    {"Operator", TokenType::Operator},
    {"OperatorReserved", TokenType::OperatorReserved},
    {"OperatorWord", TokenType::OperatorWord},
    {"Other", TokenType::Other},
    {"Punctuation", TokenType::Punctuation},
    {"Text", TokenType::Text},
    {"TextPunctuation", TokenType::TextPunctuation},
    {"TextSymbol", TokenType::TextSymbol},
    {"TextWhitespace", TokenType::TextWhitespace},
};

}  // namespace

// Exact, case-sensitive lookup. An unknown or empty name gives nullopt, which differs from the
// name "None": that has its own row and gives TokenType::None.
std::optional<TokenType> TokenTypeByName(std::string_view name) {
  // Finds the first row whose name is not less than the one asked for. A row out of order could
  // make this search miss names that are in the table.
  auto it = std::lower_bound(std::begin(kNames), std::end(kNames), name,
                             [](const NamedType& e, std::string_view n) { return e.name < n; });
  // The search gives only a position, not a match, so both checks are needed. "Keywords" sorts
  // after "KeywordType" and lands on "Literal", which fails the comparison; "comment" sorts after
  // every capitalised name and lands on the end, which must not be dereferenced.
  if (it == std::end(kNames) || it->name != name) return std::nullopt;
  return it->type;
}

// The returned view points into static storage, so callers may keep it without copying.
std::string_view TokenTypeName(TokenType type) {
  // The rows are sorted by name, not by type value, so a binary search on type would not work
  // here.
  for (const NamedType& e : kNames) {
    if (e.type == type) return e.name;
  }
  // A value with no row gives an empty view; no row has an empty name, so callers can tell the two
  // apart.
  return {};
}

}  // namespace oskel::highlight
